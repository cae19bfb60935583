#pragma once

#include <QAccessibleInterface>
#include <QString>
#include <string>

#include "host/ContentView.h"

namespace quelm {

class HostWindow;

// The accessibility factory for Quelm's windows: a window's children are the elements its host
// draws on the canvas (the scene, the picker's orbs, the peer count, the cards).
QAccessibleInterface* hostAccessibilityFactory(const QString& className, QObject* object);

// One canvas-drawn element (and its own children) as Qt's accessibility sees it.
// Elements keep their interface for as long as their key stands: a change of text or state is
// announced on the same interface, which is what screen readers listen for.
QAccessibleInterface* makeElementInterface(QAccessibleInterface* parent, HostWindow* window, AccessibleElement element);
const std::string& elementKey(QAccessibleInterface* element);
void updateElementInterface(QAccessibleInterface* element, AccessibleElement state);
// Tells a listening screen reader that a top-level element came (it is already among the window's
// children: its place is asked for) or is about to go.
void announceAdded(QAccessibleInterface* element);
void announceRemoved(QAccessibleInterface* element);
void releaseElementInterface(QAccessibleInterface* element);

}  // namespace quelm
