// The test game's Fabric loader: stands in for the loader's client entry point.
package net.fabricmc.loader.impl.launch.knot;

public final class KnotClient {
    public static void main(String[] args) throws Exception {
        net.norvane.testgame.Report.run("net.fabricmc.loader.impl.launch.knot.KnotClient", args);
    }
}
