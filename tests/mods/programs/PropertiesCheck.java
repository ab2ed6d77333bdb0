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
// lines: the shader pack or nothing on the first, "true" or "false" on the second) put in. When
// Java refuses N.before, N.after must still read, with the choice. Prints each case that differs
// and, last, how many old files Java refused; exits with 1 when a case differs.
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
    int refused = 0;
    for (int n = 0; n < count; ++n) {
      String base = args[0] + "/" + n;
      List<String> choice = Files.readAllLines(Paths.get(base + ".choice"), StandardCharsets.UTF_8);
      Properties want;
      boolean whole = true;
      try {
        want = load(base + ".before");
      } catch (IllegalArgumentException e) {
        // The lines Java refuses became comments: only the choice is known to be read.
        ++refused;
        whole = false;
        want = new Properties();
      }
      if (!choice.get(0).isEmpty()) want.setProperty("shaderPack", choice.get(0));
      want.setProperty("enableShaders", choice.get(1));
      Properties got;
      try {
        got = load(base + ".after");
      } catch (IllegalArgumentException e) {
        ++differ;
        System.out.println("case " + n + ": Java refuses the rewritten file: " + e.getMessage());
        continue;
      }
      boolean same = whole ? got.equals(want)
                           : want.entrySet().stream().allMatch(w -> w.getValue().equals(got.get(w.getKey())));
      if (!same) {
        ++differ;
        System.out.println("case " + n + ": want " + want + ", got " + got);
      }
    }
    System.out.println("refused " + refused);
    System.exit(differ == 0 ? 0 : 1);
  }
}
