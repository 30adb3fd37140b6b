// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/accessible_tree.h"

#include <QAccessibleInterface>
#include <QMetaEnum>
#include <QStringList>
#include <QWidget>

namespace dadav::test {

namespace {

bool isControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
        return true;
    default:
        return false;
    }
}

// Parts that stand for their whole control: a field's inner editor and icon buttons, a box's popup.
bool keepsItsParts(QAccessible::Role role) {
    return role == QAccessible::ComboBox || role == QAccessible::SpinBox || role == QAccessible::EditableText;
}

QString roleName(QAccessible::Role role) {
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    const char* key = roles.valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(role);
}

QString stepOf(QAccessibleInterface& node, int index) {
    if (auto* widget = qobject_cast<QWidget*>(node.object()); widget && !widget->objectName().isEmpty())
        return widget->objectName();
    return roleName(node.role()) + u'[' + QString::number(index) + u']';
}

void walk(QAccessibleInterface& node, const QString& path, std::vector<AccessibleControl>& out, int depth) {
    // A deep tree is a cycle of parts pointing at each other; nothing the app builds is this deep.
    if (depth > 64)
        return;
    const int count = node.childCount();
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* child = node.child(i);
        if (!child || !child->isValid())
            continue;
        const QAccessible::State state = child->state();
        if (state.invisible || state.offscreen)
            continue;
        const QString where = path + u'/' + stepOf(*child, i);
        const QAccessible::Role role = child->role();
        // A row is named by its first column; the cells beside it are its details.
        if (QAccessibleTableCellInterface* cell = child->tableCellInterface();
            cell && cell->columnIndex() > 0)
            continue;
        // A read-only text area shows text; it is not a field to fill.
        const bool control = isControl(role) && !(role == QAccessible::EditableText && state.readOnly);
        if (control)
            out.push_back({role, child->text(QAccessible::Name), where, !state.disabled});
        if (!keepsItsParts(role))
            walk(*child, where, out, depth + 1);
    }
}

} // namespace

std::vector<AccessibleControl> accessibleControls(QWidget& root) {
    std::vector<AccessibleControl> controls;
    if (QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&root))
        walk(*top, root.objectName().isEmpty() ? roleName(top->role()) : root.objectName(), controls, 0);
    return controls;
}

bool isPlainAccessibleName(const QString& name) {
    if (name.trimmed().isEmpty() || name.front().isSpace() || name.back().isSpace())
        return false;
    for (const char32_t c : name.toUcs4()) {
        // Units that read as words.
        if (c == U'\u00b0' || c == U'\u00d7' || c == U'\u00b1')
            continue;
        switch (QChar::category(c)) {
        case QChar::Symbol_Other:
        case QChar::Symbol_Modifier:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Other_Surrogate:
            return false;
        case QChar::Symbol_Math:
            // "+" and "<" read as words; arrows, dots and operators drawn as icons do not.
            if (c > 0x7F)
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

::testing::AssertionResult hasPlainAccessibleNames(QWidget& root) {
    QStringList faults;
    for (const AccessibleControl& control : accessibleControls(root))
        if (!isPlainAccessibleName(control.name))
            faults << roleName(control.role) + QStringLiteral(" \"") + control.name +
                          QStringLiteral("\" at ") + control.path;
    if (faults.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << faults.size() << " control(s) without a plain accessible name:\n  "
           << faults.join(QStringLiteral("\n  ")).toStdString();
}

} // namespace dadav::test
