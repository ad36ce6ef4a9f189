// SPDX-License-Identifier: MIT
#include "platform/forms/Widgets.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>

#include <kestrune/application/Application.h>
#include "platform/components/Exceptions.h"
#include "platform/forms/Font.h"
#include "platform/forms/FormClasses.h"
#include "platform/forms/WidgetBackend.h"

namespace kestrune {

// Starts Qt for the application object and shuts it down again. The constructor creates the
// QApplication, sets its defaults, registers the form classes and then installs the widget
// backend; the destructor undoes this in an order that keeps Qt alive until last.
WidgetToolkit::WidgetToolkit(int& argc, char** argv) {
    if (QCoreApplication::instance() != nullptr) {
        throw Exception("The widget toolkit is already initialised");
    }
    application_ = std::make_unique<QApplication>(argc, argv);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
        QApplication::setStyle(style);
    }
    // Message boxes and anything else without a form font of its own.
    QApplication::setFont(ToQFont(TFont{}));
    QApplication::setQuitOnLastWindowClosed(false);
    if (QFile::exists(QStringLiteral(":/MAINICON"))) {
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
    }
    RegisterFormClasses();
    // Comes after the QApplication exists, because the backend's message pump creates a socket
    // notifier.
    Application().SetBackend(std::make_unique<WidgetBackend>());
}

WidgetToolkit::~WidgetToolkit() {
    // Forms go first, while their widgets still have a QApplication, and the widget backend is
    // replaced before Qt is deleted.
    Application().DestroyComponents();
    Application().SetBackend(MakeConsoleBackend());
    application_.reset();
}

WidgetToolkit InitializeWidgets(int& argc, char** argv) {
    return WidgetToolkit(argc, argv);
}

}  // namespace kestrune
