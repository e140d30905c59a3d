/*
 * Runs every gtest inside a QApplication, offscreen unless QT_QPA_PLATFORM is set, with a
 * QtRunLoop installed as main loop.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/qt/QtRunLoop.h"

int main(int argc, char** argv)
{
    // Set before QApplication is built, because the platform is chosen when it starts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    orbisend::QtRunLoop loop;
    orbisend::ScopedMainRunLoop installed(loop);
    return RUN_ALL_TESTS();
}
