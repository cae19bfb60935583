/*
 * Opens one window and runs Qt's event loop until the app quits.
 */
#include <QApplication>

#include "app/QuelmApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    quelm::QuelmApp app;
    app.newWindow();
    application.exec();
    return 0;
}
