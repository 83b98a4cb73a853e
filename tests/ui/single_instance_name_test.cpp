// The socket name that keeps one launcher at a time: one per user and data folder, always a
// name the system can listen on.
#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include "ui/single_instance.h"

namespace norvane::ui {
namespace {

TEST(SingleInstanceName, OnePerUserAndDataFolderInTheRuntimeFolderWhenItFits) {
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString name = single_instance_name("alex", "/home/alex/.config/NorvaneLauncher");
    EXPECT_EQ(name, single_instance_name("alex", "/home/alex/.config/NorvaneLauncher"));
    EXPECT_NE(name, single_instance_name("sam", "/home/alex/.config/NorvaneLauncher"));
    EXPECT_NE(name, single_instance_name("alex", "/home/alex/other/NorvaneLauncher"));
#ifndef _WIN32
    EXPECT_TRUE(name.startsWith(runtime.path() + "/norvaneclient-")) << name.toStdString();

    // A runtime folder too deep for a socket path: a name in the temporary folder instead.
    QTemporaryDir deep_root;
    const QString deep = deep_root.path() + "/" + QString(90, 'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    qputenv("XDG_RUNTIME_DIR", deep.toUtf8());
    const QString fallback = single_instance_name("alex", "/home/alex/.config/NorvaneLauncher");
    EXPECT_FALSE(fallback.contains('/')) << fallback.toStdString();
    EXPECT_EQ(fallback, name.section('/', -1));
#endif
    if (saved.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        qputenv("XDG_RUNTIME_DIR", saved);
    }
}

}  // namespace
}  // namespace norvane::ui
