// The test game's client: stands in for the game's own main class.
package net.minecraft.client.main;

public final class Main {
    public static void main(String[] args) throws Exception {
        net.norvane.testgame.Report.run("net.minecraft.client.main.Main", args);
    }
}
