#pragma once

#include <QAccessibleInterface>
#include <QString>

#include "host/ContentView.h"

namespace quelm {

class HostWindow;

// The accessibility factory for Quelm's windows: a window's children are the elements its host
// draws on the canvas (the scene, the picker's orbs, the peer count, the cards).
QAccessibleInterface* hostAccessibilityFactory(const QString& className, QObject* object);

// One canvas-drawn element (and its own children) as Qt's accessibility sees it.
QAccessibleInterface* makeElementInterface(QAccessibleInterface* parent, HostWindow* window, AccessibleElement element);
void releaseElementInterface(QAccessibleInterface* element);

}  // namespace quelm
