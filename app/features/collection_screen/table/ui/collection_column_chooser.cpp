// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/table/ui/collection_column_chooser.h"

#include "core/theme/theme.h"
#include "shared/dadav_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace dadav {

namespace {

// The body keeps this height whatever the rows do: a long field list scrolls inside it, and a
// search that hides rows leaves the dialog's size alone.
constexpr int kChooserHeight = 460;

// The first matching case wins, so an additional field says that its type varies even when its
// cell type is Managed or Readonly. A read-only field in a group named Blade reads "Blade ·
// read-only".
QString subtitleOf(const CollectionField& field) {
    if (field.isAdditional())
        return field.group + QStringLiteral(" · type varies by piece");
    if (field.cellType == CollectionCellType::Managed)
        return field.group + QStringLiteral(" · dedicated control");
    if (field.cellType == CollectionCellType::Readonly)
        return field.group + QStringLiteral(" · read-only");
    return field.group;
}

} // namespace

// Ticks edit a shared copy of `visibleKeys`, so the caller's columns stay as they are until the
// dialog closes with the Apply button's value.
DadavDialog* openCollectionColumnChooser(QWidget* context, const std::vector<CollectionField>& fields,
                                         const QStringList& visibleKeys,
                                         std::function<void(const QStringList&)> onApply) {
    // Shared by the tick handlers and the closing handler, which outlive this function; the last
    // one to go frees it.
    auto working = std::make_shared<QStringList>(visibleKeys);
    auto* body = new QWidget;
    body->setFixedHeight(kChooserHeight);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    auto* search = new QLineEdit(body);
    search->setObjectName(QStringLiteral("collection-column-search"));
    search->setPlaceholderText(QStringLiteral("Find any field or category"));
    search->setAccessibleName(QStringLiteral("Find any field or category"));
    search->setClearButtonEnabled(true);
    column->addWidget(search);

    auto* scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(theme::spacing::xs);
    // The rows belong to `list`, which is also the context of the search connection below, so the
    // stored pointers are not used after the rows are gone.
    std::vector<std::pair<QWidget*, QString>> haystack;
    for (const CollectionField& field : fields) {
        auto* row = new QWidget(list);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, theme::spacing::xs, 0, theme::spacing::xs);
        lines->setSpacing(0);
        auto* tick = new QCheckBox(field.label, row);
        tick->setObjectName(QStringLiteral("collection-column-") + field.key);
        tick->setAccessibleName(field.label);
        // Set before the handler is connected; otherwise the initial ticks would remove and
        // re-append their keys and lose the order of `visibleKeys`.
        tick->setChecked(working->contains(field.key));
        const bool fixed = field.key == u"brand" || field.key == u"model";
        tick->setEnabled(!fixed);
        const QString key = field.key;
        QObject::connect(tick, &QCheckBox::toggled, tick, [working, key](bool on) {
            // Removing first keeps a key from being listed twice. A newly ticked key goes to the
            // end: unticking b in a, b, c and ticking it again gives a, c, b.
            working->removeAll(key);
            if (on)
                working->append(key);
        });
        auto* subtitle = new QLabel(subtitleOf(field), row);
        subtitle->setFont(theme::uiFont(12));
        subtitle->setIndent(26);
        theme::setVariant(*subtitle, QStringLiteral("muted"));
        lines->addWidget(tick, 0, Qt::AlignLeft);
        lines->addWidget(subtitle);
        rows->addWidget(row);
        haystack.emplace_back(row, (field.label + u' ' + field.group + u' ' + field.key).toLower());
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    QObject::connect(search, &QLineEdit::textChanged, list, [haystack](const QString& text) {
        const QString needle = text.toLower();
        // An empty needle is contained in any string, so clearing the search shows the whole list
        // again.
        for (const auto& [row, words] : haystack)
            row->setVisible(words.contains(needle));
    });

    DialogContent content{
        .title = QStringLiteral("Choose columns"),
        .body = body,
        .buttons = {DialogButton{.label = QStringLiteral("Cancel"),
                                 .key = QStringLiteral("collection-column-cancel"),
                                 .value = false},
                    DialogButton{.label = QStringLiteral("Apply columns"),
                                 .key = QStringLiteral("collection-column-apply"),
                                 .value = true,
                                 .kind = DialogButton::Kind::Filled}},
    };
    // The dialog may outlast the widget that opened it; the result is then dropped.
    QPointer<QWidget> owner(context);
    auto* dialog =
        DadavDialog::open(context, std::move(content),
                          [owner, working, onApply = std::move(onApply)](const ModalResult& result) {
                              // A result without a value counts as Cancel.
                              if (owner && result && result->toBool())
                                  onApply(*working);
                          });
    search->setFocus(Qt::OtherFocusReason);
    return dialog;
}

} // namespace dadav
