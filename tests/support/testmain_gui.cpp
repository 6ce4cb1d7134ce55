#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen screen is a desktop's (1920×1200), with room for a
    // window's default size, unless the test run names its own.
    QTemporaryDir screenFolder;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screenFolder.isValid()) {
        QFile config(screenFolder.filePath(QStringLiteral("screen.json")));
        if (config.open(QIODevice::WriteOnly)
            && config.write(R"({"screens":[{"name":"Desktop","x":0,"y":0,"width":1920,"height":1200,)"
                            R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                   > 0) {
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
        }
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
