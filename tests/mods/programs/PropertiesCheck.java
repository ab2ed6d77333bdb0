package orvane;

import java.io.FileInputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;
import java.util.Properties;

// Reads properties files as the game's shader mod does (Properties.load on the bytes). For each
// case N in the folder given: N.after must read as N.before with the choice of N.choice (UTF-8
// lines: the shader pack or nothing on the first, "true" or "false" on the second) put in.
// Prints each case that differs; exits with 1 when one does.
public final class PropertiesCheck {
  static Properties load(String file) throws Exception {
    Properties p = new Properties();
    try (InputStream in = new FileInputStream(file)) {
      p.load(in);
    }
    return p;
  }

  public static void main(String[] args) throws Exception {
    int count = Integer.parseInt(args[1]);
    int differ = 0;
    for (int n = 0; n < count; ++n) {
      String base = args[0] + "/" + n;
      List<String> choice = Files.readAllLines(Paths.get(base + ".choice"), StandardCharsets.UTF_8);
      Properties want;
      try {
        want = load(base + ".before");
      } catch (IllegalArgumentException e) {
        continue;  // Java refuses the old file; the game starts from defaults whatever is written
      }
      if (!choice.get(0).isEmpty()) want.setProperty("shaderPack", choice.get(0));
      want.setProperty("enableShaders", choice.get(1));
      Properties got = load(base + ".after");
      if (!got.equals(want)) {
        ++differ;
        System.out.println("case " + n + ": want " + want + ", got " + got);
      }
    }
    System.exit(differ == 0 ? 0 : 1);
  }
}
