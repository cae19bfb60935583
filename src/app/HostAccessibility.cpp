#include "app/HostAccessibility.h"

#include <vector>

#include <QAccessibleWidget>

#include "app/HostWindow.h"

namespace quelm {

namespace {

QAccessible::Role roleOf(AccessibleElement::Role role) {
    switch (role) {
        case AccessibleElement::Role::scene: return QAccessible::Animation;
        case AccessibleElement::Role::button: return QAccessible::Button;
        case AccessibleElement::Role::label: return QAccessible::StaticText;
        case AccessibleElement::Role::dialog: return QAccessible::Dialog;
    }
    return QAccessible::StaticText;
}

class ElementInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ElementInterface(QAccessibleInterface* parent, HostWindow* window, AccessibleElement element)
        : parent_(parent), window_(window), element_(std::move(element)) {
        for (AccessibleElement& child : element_.children) {
            children_.push_back(new ElementInterface(this, window, std::move(child)));
        }
        element_.children.clear();
    }
    ~ElementInterface() override {
        for (QAccessibleInterface* child : children_) releaseElementInterface(child);
    }

    bool isValid() const override { return window_ != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return window_->windowHandle(); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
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
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (children_[i] == child) return static_cast<int>(i);
        }
        return -1;
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name: return QString::fromStdString(element_.label);
            case QAccessible::Description: return QString::fromStdString(element_.hint);
            case QAccessible::Value: return QString::fromStdString(element_.value);
            default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const Rect& f = element_.frame;
        const QPoint topLeft = window_->mapToGlobal(QPoint(static_cast<int>(f.x), static_cast<int>(f.y)));
        return {topLeft, QSize(static_cast<int>(f.width), static_cast<int>(f.height))};
    }
    QAccessible::Role role() const override { return roleOf(element_.role); }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.modal = element_.modal;
        s.animated = element_.updatesFrequently;
        if (element_.role == AccessibleElement::Role::button) {
            s.focusable = true;
            s.selectable = element_.selected;
            s.selected = element_.selected;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && element_.press) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && element_.press) element_.press();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAccessibleInterface* parent_;
    HostWindow* window_;
    AccessibleElement element_;
    std::vector<QAccessibleInterface*> children_;
};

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
        for (auto it = c.rbegin(); it != c.rend(); ++it) {
            if ((*it)->rect().contains(x, y)) return *it;
        }
        return nullptr;
    }

private:
    const std::vector<QAccessibleInterface*>& children() const {
        auto* self = const_cast<WindowInterface*>(this);
        return static_cast<HostWindow*>(widget())->accessibleChildren(self);
    }
};

}  // namespace

QAccessibleInterface* makeElementInterface(QAccessibleInterface* parent, HostWindow* window, AccessibleElement element) {
    return new ElementInterface(parent, window, std::move(element));
}

void releaseElementInterface(QAccessibleInterface* element) {
    // Interfaces a client has asked about are owned by Qt's registry; the rest are ours.
    const QAccessible::Id id = QAccessible::uniqueId(element);
    QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* hostAccessibilityFactory(const QString&, QObject* object) {
    if (auto* window = dynamic_cast<HostWindow*>(object)) return new WindowInterface(window);
    return nullptr;
}

}  // namespace quelm
