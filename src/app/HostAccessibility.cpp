/*
 * Gives Qt's accessibility one interface per element the host draws on its canvas, so a screen
 * reader can walk, read and press them. The window's interface takes its children from
 * HostWindow::accessibleChildren, and each ElementInterface holds one AccessibleElement and builds
 * interfaces for that element's own children. When new state arrives, update compares it with the
 * held state before replacing it and sends Qt events only for what differs, and only while a
 * client listens. Children matching by key and order are kept across updates and rebuilt
 * otherwise; each interface is let go through Qt's registry by id.
 */
#include "app/HostAccessibility.h"

#include <vector>

#include <QAccessibleWidget>

#include "app/HostWindow.h"

namespace quelm {

namespace {

// A role with no case here is read as static text.
QAccessible::Role roleOf(AccessibleElement::Role role) {
    switch (role) {
        case AccessibleElement::Role::scene: return QAccessible::Animation;
        case AccessibleElement::Role::button: return QAccessible::Button;
        case AccessibleElement::Role::label: return QAccessible::StaticText;
        case AccessibleElement::Role::dialog: return QAccessible::Dialog;
        case AccessibleElement::Role::notification: return QAccessible::Notification;
    }
    return QAccessible::StaticText;
}

// What a screen reader reads after the name: the element's value (a scene's description), then its
// hint. The toolkit's bridge carries no value text for these roles, so both go in the description.
QString descriptionOf(const AccessibleElement& e) {
    QString value = QString::fromStdString(e.value), hint = QString::fromStdString(e.hint);
    // Either part empty gives the other alone, with no separator; both empty give an empty string.
    if (value.isEmpty()) return hint;
    if (hint.isEmpty()) return value;
    // A value ending in '.', '!', '?' or an ellipsis takes only a space before the hint, any other
    // a period and a space: "Forest" and "Swipe" give "Forest. Swipe".
    const QChar last = value.back();
    const bool ends = last == u'.' || last == u'!' || last == u'?' || last == QChar(0x2026);
    return value + (ends ? QStringLiteral(" ") : QStringLiteral(". ")) + hint;
}

void notify(QAccessibleInterface* iface, QAccessible::Event type) {
    QAccessibleEvent event(iface, type);
    QAccessible::updateAccessibility(&event);
}

class ElementInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ElementInterface(QAccessibleInterface* parent, HostWindow* window, AccessibleElement element)
        : parent_(parent), window_(window) {
        // replaceChildren reads window_, already set in the initialiser list; the children are
        // then cleared so element_ holds none, the child interfaces alone carrying the subtree.
        replaceChildren(element.children);
        element.children.clear();
        element_ = std::move(element);
    }
    ~ElementInterface() override {
        // Each child goes through releaseElementInterface, the same path the window uses for its
        // top-level elements.
        for (QAccessibleInterface* child : children_) releaseElementInterface(child);
    }

    const std::string& key() const { return element_.key; }

    // Takes the element's new state and tells a listening screen reader what changed, so that an
    // element which stays (the scene, a card's buttons) is news rather than a new element.
    void update(AccessibleElement element) {
        // isActive and every difference below are read before element_ is overwritten by the move,
        // after which the old state is gone.
        const bool live = QAccessible::isActive();
        const bool nameChanged = element.label != element_.label;
        const bool descriptionChanged = descriptionOf(element) != descriptionOf(element_);
        const bool focusGained = element.focused && !element_.focused;
        const bool moved = element.frame != element_.frame;  // a card's text scrolled
        QAccessible::State changed;
        changed.offscreen = element.offscreen != element_.offscreen;
        // Offscreen and invisible always change together, as state() sets both from
        // element_.offscreen.
        changed.invisible = changed.offscreen;
        changed.selected = element.selected != element_.selected;
        changed.focused = element.focused != element_.focused;

        // The children are moved out so element_ keeps none, as in the constructor; this runs even
        // with no listener, so the tree stays current for a later query.
        std::vector<AccessibleElement> children = std::move(element.children);
        element.children.clear();
        element_ = std::move(element);
        updateChildren(children);
        if (!live) return;
        if (nameChanged) {
            notify(this, QAccessible::NameChanged);
            announceNotification();  // a new text of a notification is read out as new
        }
        if (descriptionChanged) notify(this, QAccessible::DescriptionChanged);
        // One state-change event carries every flag that differs; the event names which flags
        // changed, the new values being read from state().
        if (changed.offscreen || changed.selected || changed.focused) {
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
        // Scrolled into or out of its card: a screen reader hears it show or go.
        if (changed.offscreen) notify(this, element_.offscreen ? QAccessible::ObjectHide : QAccessible::ObjectShow);
        if (moved) notify(this, QAccessible::LocationChanged);
        // Focus goes last, after the name, description, state, show or hide and location events
        // for the same change.
        if (focusGained) notify(this, QAccessible::Focus);
    }
    // A new element that has the keyboard announces itself, as a focused widget would; a new
    // notification is read out.
    void announceNew() {
        if (!QAccessible::isActive()) return;
        if (element_.focused) notify(this, QAccessible::Focus);
        announceNotification();
        // Depth first: a parent's focus and notification are announced before its children's.
        for (QAccessibleInterface* child : children_) static_cast<ElementInterface*>(child)->announceNew();
    }

    // window_ is never reset in this class, so validity rests on the pointer given at
    // construction.
    bool isValid() const override { return window_ != nullptr; }
    // No QObject backs a canvas element, so Qt knows it only through this interface.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return window_->windowHandle(); }
    // Focus is reported by events and state flags, not through focusChild.
    QAccessibleInterface* focusChild() const override { return nullptr; }
    // Checks only direct children, in order, against rect(), which is in screen coordinates; the
    // first child whose rect holds the point wins.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QAccessibleInterface* child : children_) {
            if (child->rect().contains(x, y)) return child;
        }
        return nullptr;
    }
    QAccessibleInterface* parent() const override { return parent_; }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < static_cast<int>(children_.size()) ? children_[static_cast<std::size_t>(index)]
                                                                        : nullptr;
    }
    int childCount() const override { return static_cast<int>(children_.size()); }
    // -1 for an interface that is not a direct child.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (children_[i] == child) return static_cast<int>(i);
        }
        return -1;
    }
    // Description gives value and hint joined, while Value and Help give them apart.
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name: return QString::fromStdString(element_.label);
            case QAccessible::Description: return descriptionOf(element_);
            case QAccessible::Value: return QString::fromStdString(element_.value);
            case QAccessible::Help: return QString::fromStdString(element_.hint);
            default: return {};
        }
    }
    // Text is read-only here: writes are ignored.
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const Rect& f = element_.frame;
        // The element's frame is in window points, truncated to ints and shifted to the screen: a
        // frame at (10.7, 20.2) in a window whose origin is at screen (100, 50) gives top-left
        // (110, 70).
        const QPoint topLeft = window_->mapToGlobal(QPoint(static_cast<int>(f.x), static_cast<int>(f.y)));
        return {topLeft, QSize(static_cast<int>(f.width), static_cast<int>(f.height))};
    }
    QAccessible::Role role() const override { return roleOf(element_.role); }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.modal = element_.modal;
        s.animated = element_.updatesFrequently;
        // Laid out but not on screen: neither showing nor visible.
        s.offscreen = element_.offscreen;
        s.invisible = element_.offscreen;
        // Only buttons are focusable, focused or selectable; selectable mirrors selected, so an
        // unselected button is not reported selectable.
        if (element_.role == AccessibleElement::Role::button) {
            s.focusable = true;
            s.focused = element_.focused;
            s.selectable = element_.selected;
            s.selected = element_.selected;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // An element with no press handler exposes no action interface, so a screen reader offers
        // it nothing to do.
        if (type == QAccessible::ActionInterface && element_.press)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Runs the handler only for the press action's name and only while one is set; any other
        // name does nothing.
        if (name == pressAction() && element_.press) element_.press();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // A screen reader reads out a notification that shows, wherever the keyboard is.
    void announceNotification() {
        // A notification with an empty label stays silent, so a cleared notification is not read
        // out.
        if (element_.role == AccessibleElement::Role::notification && !element_.label.empty())
            notify(this, QAccessible::ObjectShow);
    }
    // Old children are released before new ones are built, so none is kept even where a key stays;
    // the caller's elements are left moved-from.
    void replaceChildren(std::vector<AccessibleElement>& elements) {
        for (QAccessibleInterface* child : children_) releaseElementInterface(child);
        children_.clear();
        for (AccessibleElement& child : elements)
            children_.push_back(new ElementInterface(this, window_, std::move(child)));
    }
    // Children with the same keys in the same order are updated in place; any other change
    // rebuilds them.
    void updateChildren(std::vector<AccessibleElement>& elements) {
        // Keys a, b against children a, b update both in place; b, a or a, b, c rebuild every
        // child, even those whose key stays.
        bool same = elements.size() == children_.size();
        for (std::size_t i = 0; same && i < elements.size(); ++i) {
            same = static_cast<ElementInterface*>(children_[i])->key() == elements[i].key;
        }
        if (!same) {
            replaceChildren(elements);
            return;
        }
        for (std::size_t i = 0; i < elements.size(); ++i) {
            static_cast<ElementInterface*>(children_[i])->update(std::move(elements[i]));
        }
    }

    // parent_ is not owned; children_ are, and are released in the destructor or on a rebuild.
    QAccessibleInterface* parent_;
    HostWindow* window_;
    AccessibleElement element_;
    std::vector<QAccessibleInterface*> children_;
};

// The window's own interface, made by the factory below; its children come from the HostWindow
// rather than from the widget tree.
class WindowInterface final : public QAccessibleWidget {
public:
    explicit WindowInterface(HostWindow* w) : QAccessibleWidget(w, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto& c = children();
        return index >= 0 && index < static_cast<int>(c.size()) ? c[static_cast<std::size_t>(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto& c = children();
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (c[i] == child) return static_cast<int>(i);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const auto& c = children();
        // Searched from the last child back, so where two overlap the one listed later wins.
        for (auto it = c.rbegin(); it != c.rend(); ++it) {
            if ((*it)->rect().contains(x, y)) return *it;
        }
        return nullptr;
    }

private:
    const std::vector<QAccessibleInterface*>& children() const {
        // accessibleChildren takes a non-const parent, which it gives to any top-level element it
        // makes.
        auto* self = const_cast<WindowInterface*>(this);
        return static_cast<HostWindow*>(widget())->accessibleChildren(self);
    }
};

}  // namespace

QAccessibleInterface* makeElementInterface(QAccessibleInterface* parent, HostWindow* window,
                                           AccessibleElement element) {
    return new ElementInterface(parent, window, std::move(element));
}

// Every interface passed here and to the functions below must be an ElementInterface: the cast is
// unchecked.
const std::string& elementKey(QAccessibleInterface* element) { return static_cast<ElementInterface*>(element)->key(); }

void updateElementInterface(QAccessibleInterface* element, AccessibleElement state) {
    static_cast<ElementInterface*>(element)->update(std::move(state));
}

// ObjectCreated for the element itself, then announceNew for focus and notifications down its
// subtree; nothing at all when no client listens.
void announceAdded(QAccessibleInterface* element) {
    if (!QAccessible::isActive()) return;
    notify(element, QAccessible::ObjectCreated);
    static_cast<ElementInterface*>(element)->announceNew();
}

void announceRemoved(QAccessibleInterface* element) {
    // Sent before the interface is released, while it can still be asked about.
    if (QAccessible::isActive()) notify(element, QAccessible::ObjectDestroyed);
}

void releaseElementInterface(QAccessibleInterface* element) {
    // Interfaces a client has asked about are owned by Qt's registry; the rest are ours.
    const QAccessible::Id id = QAccessible::uniqueId(element);
    QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* hostAccessibilityFactory(const QString&, QObject* object) {
    // Only HostWindow objects get an interface here; null leaves any other object to Qt's other
    // factories and its defaults.
    if (auto* window = dynamic_cast<HostWindow*>(object)) return new WindowInterface(window);
    return nullptr;
}

}  // namespace quelm
