// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/ui/collection_report_screen.h"

#include "core/api/api_providers.h"
#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/media/media_providers.h"
#include "core/platform/pdf_print_service.h"
#include "core/platform/share_service.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/files/ui/share_pdf.h"
#include "features/reports/collection_report_currency.h"
#include "plugins/cups_pdf_print_service.h"
#include "shared/chip.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/modal_overlay.h"
#include "shared/page_parts.h"
#include "shared/toggle_switch.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the page where a member picks columns, sort levels and photos for a collection report and
// has the PDF printed or shared. The choices live in m_choices; a control's handler changes them
// and calls render(), which replaces the page content and builds it again from the stored state.
// Changes of the report currency or of the member lead to render() too. makeDocument() is a
// coroutine that holds m_busy while it works, which disables the controls, and it checks after
// each wait that the screen still exists. A report that could not be printed is kept, so that it
// can be saved without building it again.
const QString kReportTitle = QStringLiteral("Print collection report");

QLabel* reportHeading(const QString& text, QWidget* parent, const QString& key = {}) {
    return themedLabel(text, theme::uiFont(16, QFont::DemiBold), theme::Role::Text, parent, key);
}

// `key` becomes the object name, which render() also uses to find the focused button again after a
// redraw, so it has to be unique on the page. The "filled" look is set through the "kind" property
// and the other looks through the theme's variant.
QPushButton* reportButton(const QString& text, const QString& key, const QString& variant, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    if (variant == u"filled")
        button->setProperty("kind", QStringLiteral("filled"));
    else
        theme::setVariant(*button, variant);
    button->setMinimumHeight(40);
    return button;
}

// The page that holds the report over the whole window.
class CollectionReportPage final : public ModalOverlay {
public:
    // The overlay becomes the screen's parent and so its owner: the screen goes when the overlay
    // is destroyed. open() comes last, once the panel is set and its close signal is connected.
    CollectionReportPage(QWidget& window, CollectionReportScreen* screen)
        : ModalOverlay(window, QStringLiteral("collectionReportPage"))
        , m_screen(screen) {
        screen->setParent(this);
        // A plain child widget does not paint its own background, so without the fill and the
        // palette colour the window underneath would show through the page.
        screen->setAutoFillBackground(true);
        QPalette palette = screen->palette();
        palette.setColor(QPalette::Window, theme::color(theme::Role::Background));
        screen->setPalette(palette);
        setPanel(screen);
        connect(screen, &CollectionReportScreen::closeRequested, this, [this] { dismiss(); });
        open();
    }

protected:
    // Gives the screen the overlay's whole area, so the report covers the window like a page
    // instead of floating as a smaller panel.
    void placePanel() override { m_screen->setGeometry(rect()); }

private:
    // Set before the body of the constructor runs, since placePanel() uses it. The pointer does
    // not own the screen; the parent link does.
    CollectionReportScreen* m_screen;
};

} // namespace

// Empty options are filled in before the first render(), so the rest of the class can call both
// functions without testing them. The container is kept by reference and has to outlive the
// screen.
CollectionReportScreen::CollectionReportScreen(ProviderContainer& container, std::vector<Knife> items,
                                               bool selectedOnly, CollectionReportOptions options,
                                               QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_items(std::move(items))
    , m_selectedOnly(selectedOnly)
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("collectionReportScreen"));
    if (!m_options.today)
        m_options.today = [] { return QDate::currentDate(); };
    if (!m_options.buildPdf)
        m_options.buildPdf = [](CollectionReportCurrency currency, QStringList columns, CoverSource photos,
                                bool includePhotos, QString date, std::vector<Knife> items,
                                std::vector<CollectionReportSort> sort) {
            return buildCollectionReportPdf(std::move(currency), std::move(columns), std::move(photos),
                                            includePhotos, std::move(date), std::move(items),
                                            std::move(sort));
        };
    // This outer layout stays for the life of the screen; a redraw swaps only the content widget
    // inside it. It has to exist before the first render().
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Both values are ignored because render() reads the providers again itself. That lets one
    // generic handler serve two providers with different value types.
    const auto follow = [this](const auto&, const auto&) { render(); };
    m_container.listen(this, collectionReportCurrencyProvider, follow);
    m_container.listen(this, reportMemberProvider, follow);
    render();
}

CollectionReportScreen::~CollectionReportScreen() = default;

// One piece of another member is enough to make this false, and so is having no member at all. For
// an empty list it is true as long as there is a member.
bool CollectionReportScreen::piecesAreMembers() const {
    const std::optional<QString> member = readOr(m_container, reportMemberProvider, std::optional<QString>());
    if (!member)
        return false;
    return std::all_of(m_items.begin(), m_items.end(), [&](const Knife& k) { return k.userId == *member; });
}

// While a document is being made, Escape emits no close request and goes to the base handler like
// any other key.
void CollectionReportScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !m_busy) {
        Q_EMIT closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CollectionReportScreen::render() {
    // The page is drawn again from the choices; the scroll position and the focused control stay.
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    QWidget* focused = focusWidget();
    // The focused widget is about to be replaced, so its object name is remembered instead of a
    // pointer. This and the scroll position must be read before the content is swapped. Focus
    // outside the page content gives an empty key, and then no focus is set later.
    const QString focusKey =
        focused && m_content && m_content->isAncestorOf(focused) ? focused->objectName() : QString();
    auto* layout = replacePageContent(m_content, *m_layout, this);
    QWidget* content = m_content;

    auto* bar = new FrostedAppBar(kReportTitle, content);
    bar->setObjectName(QStringLiteral("collectionReportAppBar"));
    // Follows the same rule as Escape: no close request while a document is being made.
    connect(bar, &FrostedAppBar::backRequested, this, [this] {
        if (!m_busy)
            Q_EMIT closeRequested();
    });
    layout->addWidget(bar);

    // Leaves before the body is built, so with pieces that are not the member's there are no
    // choices, no preview and no print or share buttons.
    if (!piecesAreMembers()) {
        layout->addStretch(1);
        auto* text = themedLabel(kReportAccountChanged, theme::uiFont(15), theme::Role::Text, content,
                                 QStringLiteral("collectionReportAccountChanged"));
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        layout->addStretch(1);
        return;
    }

    const auto [scroll, page, column] =
        documentScroll(QStringLiteral("collectionReportBody"), theme::spacing::md, content);
    m_scroll = scroll;
    layout->addWidget(scroll, 1);
    renderBody(column, page);
    column->addStretch(1);

    scroll->verticalScrollBar()->setValue(scrolled);
    if (!focusKey.isEmpty()) {
        // The control may not exist any more: removing the last of three levels leaves no
        // "collectionReportRemoveSort-3". It may also be disabled because work has begun. In both
        // cases the focus is not put back.
        if (auto* again = content->findChild<QWidget*>(focusKey); again && again->isEnabled())
            again->setFocus();
    }
}

// Reads the currency once and derives two separate switches. `available` governs the preview and
// the making of a document, `controlsOn` governs the choices, so columns and sort levels can be
// changed while the currency is still loading or has failed.
void CollectionReportScreen::renderBody(QVBoxLayout* column, QWidget* page) {
    const AsyncValue<CollectionReportCurrency> currency =
        readOr(m_container, collectionReportCurrencyProvider, AsyncValue<CollectionReportCurrency>());
    // The places below that dereference valueOrNull() rely on this flag being true.
    const bool available = currency.isData() && currency.hasValue();
    const bool controlsOn = !m_busy;

    column->addWidget(themedLabel(
        (m_selectedOnly ? QStringLiteral("Selected pieces") : QStringLiteral("Full collection")) +
            QStringLiteral(" \u00B7 ") + QString::number(m_items.size()) + QStringLiteral(" line items"),
        theme::uiFont(15, QFont::DemiBold), theme::Role::Text, page,
        QStringLiteral("collectionReportScope")));
    // Without a currency the note still reads as a sentence: "All amounts use your display
    // currency."
    const QString code = available ? currency.valueOrNull()->code : QStringLiteral("your display currency");
    column->addWidget(themedLabel(
        QStringLiteral("Choose columns and sort order. Paid includes purchase price, "
                       "shipping and tax. All amounts use ") +
            code + QStringLiteral(". Missing source exchange rates appear as a dash."),
        theme::uiFont(13), theme::Role::MutedText, page, QStringLiteral("collectionReportCurrencyNote")));

    // Loading shows a bar and an error shows its reason with a retry button; with data neither
    // appears.
    if (currency.isLoading()) {
        auto* progress = busyBar(page, QStringLiteral("collectionReportCurrencyLoading"),
                                 QStringLiteral("Loading report currency"));
        progress->setFixedHeight(4);
        column->addWidget(progress);
    } else if (currency.isError()) {
        column->addWidget(themedLabel(
            QStringLiteral("Could not load report currency: ") + failureText(currency.error()),
            theme::uiFont(13), theme::Role::Error, page, QStringLiteral("collectionReportCurrencyError")));
        auto* retry =
            reportButton(QStringLiteral("Retry currency rates"),
                         QStringLiteral("collectionReportRetryCurrency"), QStringLiteral("outlined"), page);
        // Invalidating makes the provider load again. The listener set up in the constructor then
        // redraws the page, so nothing is drawn from here.
        connect(retry, &QPushButton::clicked, this,
                [this] { m_container.invalidate(collectionReportCurrencyProvider); });
        column->addWidget(retry, 0, Qt::AlignLeft);
    }

    // Sort levels.
    column->addSpacing(theme::spacing::sm);
    column->addWidget(reportHeading(QStringLiteral("Sort order"), page));
    // Good for this pass only. The handlers below capture the index and go through m_choices
    // again, because they run long after this function has returned.
    std::vector<CollectionReportSort>& levels = m_choices.levels;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Labels and object names count from 1 while the index counts from 0: levels[0] is
        // "collectionReportSortColumn-1".
        const QString n = QString::number(i + 1);
        auto* row = new QHBoxLayout;
        row->setSpacing(theme::spacing::sm);
        auto* number = themedLabel(n + u'.', theme::monoFont(13), theme::Role::MutedText, page);
        number->setWordWrap(false);
        number->setFixedWidth(28);
        row->addWidget(number);
        auto* by = new QComboBox(page);
        by->setObjectName(QStringLiteral("collectionReportSortColumn-") + n);
        by->setAccessibleName(QStringLiteral("Sort by"));
        by->setToolTip(QStringLiteral("Sort by"));
        // The heading is what the member reads and the key is stored as item data. findData() uses
        // the key to select the level's present column, and the handler reads it back from the
        // chosen item.
        for (const QString& key : reportSortOptions(levels, i))
            by->addItem(reportColumnHeading(key), key);
        by->setCurrentIndex(by->findData(levels[i].key));
        by->setEnabled(controlsOn);
        by->setMinimumWidth(260);
        // activated is emitted for a choice by the user and not for setCurrentIndex(), so filling
        // the box starts no redraw. The index is checked because the list of levels may have
        // become shorter since this row was drawn. The redraw is needed since a changed column
        // alters what the other rows offer.
        connect(by, &QComboBox::activated, this, [this, by, i](int index) {
            if (i < m_choices.levels.size()) {
                m_choices.levels[i].key = by->itemData(index).toString();
                render();
            }
        });
        row->addWidget(by);
        auto* direction = new QComboBox(page);
        direction->setObjectName(QStringLiteral("collectionReportSortDirection-") + n);
        direction->setAccessibleName(QStringLiteral("Direction"));
        direction->setToolTip(QStringLiteral("Direction"));
        direction->addItem(QStringLiteral("Ascending"), false);
        direction->addItem(QStringLiteral("Descending"), true);
        // Relies on the order in which the two items were added: index 0 carries false for
        // ascending, index 1 carries true for descending.
        direction->setCurrentIndex(levels[i].descending ? 1 : 0);
        direction->setEnabled(controlsOn);
        direction->setMinimumWidth(160);
        connect(direction, &QComboBox::activated, this, [this, direction, i](int index) {
            if (i < m_choices.levels.size()) {
                m_choices.levels[i].descending = direction->itemData(index).toBool();
                render();
            }
        });
        row->addWidget(direction);
        // At least one sort level has to remain, so a single level gets no remove button, and the
        // handler checks the count once more before it erases.
        if (levels.size() >= 2) {
            auto* remove = new QToolButton(page);
            remove->setObjectName(QStringLiteral("collectionReportRemoveSort-") + n);
            remove->setToolTip(QStringLiteral("Remove sort level ") + n);
            remove->setAccessibleName(QStringLiteral("Remove sort level ") + n);
            remove->setText(QStringLiteral("\u2715"));
            remove->setAutoRaise(true);
            remove->setCursor(Qt::PointingHandCursor);
            remove->setEnabled(controlsOn);
            connect(remove, &QToolButton::clicked, this, [this, i] {
                if (i < m_choices.levels.size() && m_choices.levels.size() > 1) {
                    // Later levels move up by one. With Brand, Value, Model, removing the first
                    // leaves Value as level 1 and Model as level 2, and the redraw numbers the
                    // rows anew.
                    m_choices.levels.erase(m_choices.levels.begin() + static_cast<std::ptrdiff_t>(i));
                    render();
                }
            });
            row->addWidget(remove);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    // Once there are as many levels as columns, no column is left for another level and the button
    // is not shown.
    if (levels.size() < collectionReportColumns().size()) {
        auto* thenBy = reportButton(QStringLiteral("Then by\u2026"), QStringLiteral("collectionReportThenBy"),
                                    QStringLiteral("text"), page);
        thenBy->setEnabled(controlsOn);
        connect(thenBy, &QPushButton::clicked, this, [this] {
            // The result is optional; when there is no next level to propose, the list and the
            // page stay as they are.
            if (const auto next = nextReportSortLevel(m_choices.levels)) {
                m_choices.levels.push_back(*next);
                render();
            }
        });
        column->addWidget(thenBy, 0, Qt::AlignLeft);
    }

    // Columns.
    column->addSpacing(theme::spacing::sm);
    // Counted once and used three times below: in the heading, for the limit on the chips and for
    // the buttons that make the document.
    const int chosen = static_cast<int>(m_choices.columns.size());
    column->addWidget(
        reportHeading(QStringLiteral("Report columns (%1/%2)").arg(chosen).arg(kReportColumnLimit), page,
                      QStringLiteral("collectionReportColumnsHeading")));
    auto* chips = new QWidget(page);
    auto* flow = new FlowLayout(chips, theme::spacing::sm);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const CollectionReportColumn& reportColumn : collectionReportColumns()) {
        auto* chip = new Chip(reportColumn.heading,
                              QStringLiteral("collectionReportColumn-") + reportColumn.key, chips);
        const bool selected = m_choices.columns.contains(reportColumn.key);
        chip->setSelected(selected);
        // At the limit the chips that are not chosen are disabled, while the chosen ones stay
        // usable so that one can be given up for another. With 10 of 10 chosen, an eleventh cannot
        // be added but any of the ten can be removed.
        chip->setEnabled(controlsOn && (selected || chosen < kReportColumnLimit));
        // The handler keeps its own copy of the key, so it does not depend on the loop's
        // reference.
        connect(chip, &Chip::clicked, this, [this, key = reportColumn.key] {
            toggleReportColumn(m_choices.columns, key);
            render();
        });
        flow->addWidget(chip);
    }
    column->addWidget(chips);

    // Photos.
    auto* photos = new QHBoxLayout;
    photos->setSpacing(theme::spacing::md);
    auto* toggle = new ToggleSwitch(QStringLiteral("Include photos"), page);
    toggle->setObjectName(QStringLiteral("collectionReportIncludePhotos"));
    // Set before the signal is connected, so putting in the stored value cannot run the handler
    // and start a second render() inside this one.
    toggle->setChecked(m_choices.includePhotos);
    toggle->setEnabled(controlsOn);
    connect(toggle, &ToggleSwitch::toggled, this, [this](bool on) {
        m_choices.includePhotos = on;
        render();
    });
    auto* photoText = new QVBoxLayout;
    photoText->setSpacing(theme::spacing::xxs);
    photoText->addWidget(
        themedLabel(QStringLiteral("Include photos"), theme::uiFont(14), theme::Role::Text, page));
    photoText->addWidget(themedLabel(QStringLiteral("Missing or inaccessible photos appear as a dash."),
                                     theme::uiFont(12), theme::Role::MutedText, page));
    photos->addLayout(photoText, 1);
    photos->addWidget(toggle, 0, Qt::AlignVCenter);
    column->addSpacing(theme::spacing::sm);
    column->addLayout(photos);

    // Stays over redraws until the next makeDocument() that gets past its member check clears it.
    if (m_error)
        column->addWidget(themedLabel(*m_error, theme::uiFont(13), theme::Role::Error, page,
                                      QStringLiteral("collectionReportError")));
    // Set when printing failed although the report itself was made. It is kept apart from m_error
    // because the finished PDF can still be saved.
    if (m_printNotice) {
        // One framed notice, so that its button reads as part of it.
        auto* frame = new QFrame(page);
        theme::setVariant(*frame, QStringLiteral("card"));
        auto* notice = new QHBoxLayout(frame);
        notice->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::md,
                                   theme::spacing::md);
        notice->setSpacing(theme::spacing::md);
        // The stored notice holds the prefix and the reason. With "No printer is set up on this
        // computer." as the reason, the whole text becomes "Printing is not available: No printer
        // is set up on this computer. The report is ready to save as a PDF."
        QLabel* text = themedLabel(*m_printNotice + QStringLiteral(" The report is ready to save as a PDF."),
                                   theme::uiFont(13), theme::Role::Text, frame,
                                   QStringLiteral("collectionReportPrintUnavailable"));
        text->setWordWrap(true);
        notice->addWidget(text, 1);
        auto* save = reportButton(kSaveUnprintedPdf, QStringLiteral("collectionReportSaveUnprinted"),
                                  QStringLiteral("outlined"), frame);
        // Depends on m_busy alone and not on the columns or the currency, since the PDF is
        // finished and later changes to the choices do not touch it.
        save->setEnabled(!m_busy);
        // The second argument makes makeDocument() take the stored bytes and name instead of
        // building a report.
        connect(save, &QPushButton::clicked, this, [this] {
            if (!m_busy)
                runDetached(makeDocument(false, true), kReportFailedPrefix);
        });
        notice->addWidget(save, 0, Qt::AlignVCenter);
        column->addWidget(frame);
    }

    // Actions.
    const bool canMake = !m_busy && chosen > 0 && available;
    auto* actions = new QHBoxLayout;
    actions->setSpacing(theme::spacing::md);
    auto* print =
        reportButton(m_busy ? QStringLiteral("Preparing\u2026") : QStringLiteral("Print / Save as PDF"),
                     QStringLiteral("collectionReportPrint"), QStringLiteral("filled"), page);
    // reportButton() took the visible text as the accessible name, which would be "Preparing…"
    // while busy. This keeps the name the same in both states.
    print->setAccessibleName(QStringLiteral("Print / Save as PDF"));
    print->setEnabled(canMake);
    auto* share = reportButton(QStringLiteral("Save / share PDF"), QStringLiteral("collectionReportShare"),
                               QStringLiteral("outlined"), page);
    share->setEnabled(canMake);
    // A click handler cannot wait, so the coroutine runs detached. makeDocument() sets m_busy
    // before its first await, so a second click during the work finds it set and does nothing.
    connect(print, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            runDetached(makeDocument(true), kReportFailedPrefix);
    });
    connect(share, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            runDetached(makeDocument(false), kReportFailedPrefix);
    });
    actions->addWidget(print);
    actions->addWidget(share);
    actions->addStretch(1);
    column->addSpacing(theme::spacing::sm);
    column->addLayout(actions);

    // Preview.
    column->addSpacing(theme::spacing::md);
    column->addWidget(reportHeading(QStringLiteral("Order preview"), page));
    if (available) {
        // Works from the same items, choices and currency as the document. Since each change of a
        // choice redraws the page, the preview follows it at once.
        const std::vector<ReportPreviewLine> preview =
            collectionReportPreview(m_items, m_choices, *currency.valueOrNull());
        for (std::size_t i = 0; i < preview.size(); ++i) {
            const QString n = QString::number(i + 1);
            auto* entry = new QVBoxLayout;
            entry->setSpacing(theme::spacing::xxs);
            entry->addWidget(themedLabel(preview[i].title, theme::uiFont(14, QFont::DemiBold),
                                         theme::Role::Text, page,
                                         QStringLiteral("collectionReportPreviewTitle-") + n));
            entry->addWidget(themedLabel(preview[i].cells, theme::monoFont(12), theme::Role::MutedText, page,
                                         QStringLiteral("collectionReportPreviewCells-") + n));
            column->addLayout(entry);
        }
    }
}

// Runs in three stages: check the member and mark the page busy, get the PDF by building it or
// taking the kept one, then print or share it. Success and failure both end in the same few lines,
// which clear m_busy and redraw. If the screen is destroyed during a wait, the coroutine returns
// without touching its members.
QCoro::Task<void> CollectionReportScreen::makeDocument(bool print, bool unprintedReport) {
    // With no kept report there is nothing to save; this returns before any state has changed.
    if (unprintedReport && m_unprinted.isEmpty())
        co_return;
    // The page can be destroyed while the coroutine waits. The pointer turns null then, which is
    // why each await is followed by a test of it before members are used again.
    QPointer<CollectionReportScreen> self(this);
    ProviderContainer& container = m_container;
    // Remembered now and compared after the build, so a report started for one member is not
    // handed to another.
    const std::optional<QString> member = readOr(container, reportMemberProvider, std::optional<QString>());
    // render() already hides the buttons in this case; the check is made again here because this
    // is where the pieces are used.
    if (!piecesAreMembers()) {
        m_error = kReportAccountChanged;
        render();
        co_return;
    }
    m_busy = true;
    m_error.reset();
    // Only a new document forgets the unprinted one. When the kept report is being saved it stays,
    // so the member can try again if saving fails.
    if (!unprintedReport) {
        m_printNotice.reset();
        m_unprinted.clear();
    }
    // Draws the busy state, with disabled controls and "Preparing…", before the work starts.
    render();
    // The exception is carried out of the handler so that the check for a destroyed screen comes
    // before m_error is written.
    std::exception_ptr failure;
    try {
        // For the kept report these two are already final, and the build below is skipped.
        QByteArray pdf = m_unprinted;
        QString name = m_unprintedName;
        if (!unprintedReport) {
            // Read once, so the date inside the report and the one in the file name agree even if
            // midnight passes during the build.
            const QDate today = m_options.today();
            const QString date = today.toString(QStringLiteral("yyyy-MM-dd"));
            const QStringList columns = reportColumnsInOrder(m_choices.columns);
            const AsyncValue<CollectionReportCurrency> currency =
                container.read(collectionReportCurrencyProvider);
            CoverSource photos{readOr(container, apiClientProvider, std::shared_ptr<ApiClient>()),
                               readOr(container, memberMediaProjectProvider, QUrl())};
            // The builder's signature takes its arguments by value, so it works on copies of the
            // items, the columns and the sort levels, and a redraw during the wait does not alter
            // the report.
            pdf = co_await m_options.buildPdf(currency.value(), columns, std::move(photos),
                                              m_choices.includePhotos, date, m_items, m_choices.levels);
            if (!self)
                co_return;
            name = collectionReportFileName(today);
        }
        // For another member the document is dropped; the page then says the account changed.
        const bool sameMember = readOr(container, reportMemberProvider, std::optional<QString>()) == member;
        // When the member has changed, neither branch runs. No error is set either, and the
        // closing render() shows the account message.
        if (sameMember && print) {
            const auto printer = container.read(pdfPrintServiceProvider);
            // Built before the await: GCC 12 mishandles aggregate temporaries inside co_await.
            PdfPrintJob job{kReportPrintJobName, kCollectionReportPageSize, pdf};
            // A PdfPrintError is caught right here because the PDF exists and only its printing
            // failed. Any other exception goes on to the outer handler and counts as a failed
            // report.
            std::optional<QString> unprinted;
            try {
                (void)co_await printer->printPdf(this, std::move(job));
            } catch (const PdfPrintError& error) {
                // Only the text is kept, since the error object does not outlive its handler.
                unprinted = QString::fromUtf8(error.what());
            }
            if (!self)
                co_return;
            // The report is made; only printing failed, so it stays at hand to be saved.
            if (unprinted) {
                // Notice, bytes and name are set together: the notice draws the save button, and
                // the button needs the other two.
                m_printNotice = kPrintingUnavailablePrefix + *unprinted;
                m_unprinted = pdf;
                m_unprintedName = name;
            }
        } else if (sameMember) {
            // Built before the await: GCC 12 mishandles aggregate temporaries inside co_await.
            ShareFileRequest request{name, QString(), shareAnchor(*this), pdf};
            co_await shareDocument(this, container, std::move(request));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Also reached after an exception, which may have arrived when the screen was already gone.
    if (!self)
        co_return;
    if (failure)
        m_error = kReportFailedPrefix + failureText(failure);
    // Cleared for success and failure alike, and before render(), because the redraw takes the
    // enabled state of the controls from it.
    m_busy = false;
    render();
}

// Does nothing without a context widget or its window. Otherwise the page covers the whole window
// that `context` belongs to, not just the widget itself.
void openCollectionReport(QWidget* context, ProviderContainer& container, std::vector<Knife> items,
                          bool selectedOnly) {
    if (!context || !context->window())
        return;
    // Created without a parent; the page on the next line adopts it in its constructor. No pointer
    // to either is kept here, as the page dismisses itself when the screen asks to be closed.
    auto* screen = new CollectionReportScreen(container, std::move(items), selectedOnly);
    new CollectionReportPage(*context->window(), screen);
}

} // namespace dadav
