// The test game's report: what the launcher started it with, one item a line, then the
// behaviour the test asked for through system properties.
//
//   main=<main class>            arg=<argument> (each, in order)
//   jvm=<JVM argument> (each)    classpath=<java.class.path>
//   library_path=<java.library.path>   cwd=<working folder>
//   client=<yes|no>              whether the game's own main class is on the class path
//   end
//
// Properties (all optional):
//   norvane.test.lines=N          N more lines "line 1" .. "line N"
//   norvane.test.crlf=true        every line ends in CR LF instead of LF
//   norvane.test.blank=true       an empty line after "end"
//   norvane.test.invalid_utf8=true  a line holding bytes that are not UTF-8
//   norvane.test.stderr=<text>    a line on standard error
//   norvane.test.crash_report=<name>  write crash-reports/<name> in the working folder
//   norvane.test.sleep_ms=N       wait before exiting
//   norvane.test.exit=N           the exit code (0 by default)
package net.norvane.testgame;

import java.io.BufferedOutputStream;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;

public final class Report {
    private static final String GAME_MAIN = "net.minecraft.client.main.Main";

    private final OutputStream out =
            new BufferedOutputStream(new FileOutputStream(FileDescriptor.out));
    private final byte[] lineEnd = Boolean.getBoolean("norvane.test.crlf")
            ? new byte[] {'\r', '\n'} : new byte[] {'\n'};

    private Report() {}

    private void line(String text) throws IOException {
        bytes(text.getBytes(StandardCharsets.UTF_8));
    }

    private void bytes(byte[] text) throws IOException {
        out.write(text);
        out.write(lineEnd);
    }

    private static boolean clientPresent() {
        try {
            Class.forName(GAME_MAIN, false, Report.class.getClassLoader());
            return true;
        } catch (ClassNotFoundException e) {
            return false;
        }
    }

    public static void run(String mainClass, String[] args) throws Exception {
        Report report = new Report();
        report.line("main=" + mainClass);
        for (String arg : args)
            report.line("arg=" + arg);
        for (String arg : ManagementFactory.getRuntimeMXBean().getInputArguments())
            report.line("jvm=" + arg);
        report.line("classpath=" + System.getProperty("java.class.path"));
        report.line("library_path=" + System.getProperty("java.library.path"));
        report.line("cwd=" + System.getProperty("user.dir"));
        report.line("client=" + (clientPresent() ? "yes" : "no"));
        report.line("end");
        int lines = Integer.getInteger("norvane.test.lines", 0);
        for (int i = 1; i <= lines; ++i)
            report.line("line " + i);
        if (Boolean.getBoolean("norvane.test.blank"))
            report.line("");
        if (Boolean.getBoolean("norvane.test.invalid_utf8"))
            report.bytes(new byte[] {'b', 'a', 'd', ' ', (byte) 0xff, (byte) 0xfe, ' ', 'u', 't',
                    'f', '8'});
        report.out.flush();
        String error = System.getProperty("norvane.test.stderr");
        if (error != null) {
            System.err.println(error);
            System.err.flush();
        }
        String crashReport = System.getProperty("norvane.test.crash_report");
        if (crashReport != null) {
            java.nio.file.Path folder = java.nio.file.Paths.get("crash-reports");
            java.nio.file.Files.createDirectories(folder);
            java.nio.file.Files.write(folder.resolve(crashReport),
                    "---- Minecraft Crash Report ----\n".getBytes(StandardCharsets.UTF_8));
        }
        long sleep = Long.getLong("norvane.test.sleep_ms", 0L);
        if (sleep > 0)
            Thread.sleep(sleep);
        System.exit(Integer.getInteger("norvane.test.exit", 0));
    }
}
