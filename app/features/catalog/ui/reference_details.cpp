// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/catalog/ui/reference_details.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "features/catalog/reference_catalog_controller.h"
#include "features/catalog/reference_fields.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

// Builds the read-only card of one row entirely in the constructor; it has no way to change the
// row later, so another row needs another card. The row is first turned into a draft by
// referenceDraft, and the title, photo, field groups and source link are all read from that.
// Groups follow the shared field list and vanish when empty, and the link button comes last.
ReferenceDetails::ReferenceDetails(ProviderContainer& container, const Json& row, UrlOpener opener,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("referenceDetails"));
    // The draft is const, and operator[] on a const Json has no defined result for a missing key.
    // The draft must therefore hold image_url, source_url and every field key read below.
    const Json flat = referenceDraft(row);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::xl}, this);
    outer->addWidget(card);
    auto* body = new QWidget(card);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);

    auto* title = plainLabel(referenceTileTitle(flat), body, QStringLiteral("referenceDetailsTitle"));
    title->setFont(theme::uiFont(22, QFont::Bold));
    column->addWidget(title);

    const QString image = referenceFormText(flat["image_url"]).trimmed();
    if (isReferenceUrl(image)) {
        auto* photo = new OfflineImage(
            container, OfflineImageOptions{.url = image, .height = 220.0, .fit = BoxFit::Contain}, body);
        photo->setObjectName(QStringLiteral("referenceDetailsPhoto"));
        column->addWidget(photo);
    }

    for (const ReferenceSection& section : referenceSections()) {
        // The source group is not listed as text; its web link becomes the button at the end.
        if (section.caption == kReferenceSourceSection)
            continue;
        // Values are collected before anything is drawn, so a group without values leaves no
        // caption or gap behind.
        std::vector<std::pair<QString, QString>> shown;
        for (const ReferenceField& f : section.fields) {
            // referenceText gives the reading form, "flat grind" for "flat_grind". The two
            // addresses use referenceFormText instead, since an underscore in a link has to
            // survive.
            const QString value = referenceText(flat[f.key.toStdString()]);
            if (!value.isEmpty())
                shown.emplace_back(f.label, value);
        }
        if (shown.empty())
            continue;
        column->addSpacing(theme::spacing::sm);
        column->addWidget(new SectionLabel(section.caption, body));
        for (const auto& [label, value] : shown) {
            auto* name = mutedNote(label, body, QStringLiteral("referenceDetailsLabel"));
            name->setFont(theme::uiFont(12));
            column->addWidget(name);
            auto* text = plainLabel(value, body, QStringLiteral("referenceDetailsValue"));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            column->addWidget(text);
        }
    }

    const QString source = referenceFormText(flat["source_url"]).trimmed();
    if (isReferenceUrl(source)) {
        auto* view = new QPushButton(makeIcon(Icon::OpenInNew, theme::color(theme::Role::Accent), 18),
                                     QStringLiteral("View source"), body);
        view->setObjectName(QStringLiteral("referenceViewSource"));
        view->setAccessibleName(QStringLiteral("View source"));
        theme::setVariant(*view, QStringLiteral("text"));
        connect(view, &QPushButton::clicked, this, [source, opener] {
            // The coroutine may outlive the click and even the card. It takes the address and the
            // opener as value parameters, which live in its own frame, because captures would die
            // with the temporary lambda.
            runDetached(
                [](QString s, UrlOpener o) -> QCoro::Task<void> {
                    (void)co_await openWebAddress(std::move(s), std::move(o));
                }(source, opener),
                QStringLiteral("reference source"));
        });
        auto* row = new QHBoxLayout;
        row->addWidget(view);
        row->addStretch(1);
        column->addLayout(row);
    }
    card->setChild(body);
}

} // namespace dadav
