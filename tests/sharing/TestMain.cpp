#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestPeers.h"

// Sockets and timers need the Qt event loop of the main thread.
int main(int argc, char** argv) {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            "unix:path=" + QByteArray::fromStdString(quelm::sharing::testing::testSystemBusPath()));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
