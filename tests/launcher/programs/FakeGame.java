package orvane;

import java.io.File;
import java.io.FileOutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintWriter;
import java.lang.management.ManagementFactory;

// Stands in for Minecraft in the launch tests: writes where it runs, its classpath, its JVM
// options and its arguments to fake-game-report.txt, then exits with -Dfake.exit.
public final class FakeGame {
  public static void main(String[] args) throws Exception {
    File report = new File(System.getProperty("user.dir"), "fake-game-report.txt");
    try (PrintWriter w = new PrintWriter(new OutputStreamWriter(new FileOutputStream(report), "UTF-8"))) {
      w.println("cwd=" + new File(".").getCanonicalPath());
      w.println("cp=" + System.getProperty("java.class.path"));
      for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) w.println("jvm=" + a);
      for (String a : args) w.println("arg=" + a);
    }
    System.exit(Integer.parseInt(System.getProperty("fake.exit", "0")));
  }
}
