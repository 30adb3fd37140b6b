// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/ui/import_screen.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/errors.h"
#include "core/platform/haptics.h"
#include "core/theme/theme.h"
#include "desktop/files/desktop_file.h"
#include "features/import/import_fields.h"
#include "features/import/ui/import_proposal_editor.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Takes a member through a spreadsheet import on stacked pages: choosing a file or sheet link,
// reading, preview, column mapping, review and result. Source rows enter through setSource and
// mapped rows through applyMapping; setStage shows the matching page and tells the route whether a
// save holds it. Slow work runs in coroutines that watch the screen with a QPointer and stop after
// an await if it is gone. Preview, review and result are rebuilt from the member fields, so a
// handler changes the fields first and rebuilds afterwards.
enum Page { kDropPage, kReadingPage, kPreviewPage, kMappingPage, kReviewPage };

// Placeholder text is not part of QLineEdit::text(), so fetchSheet does not receive this example
// when the field is left empty.
const QString kSheetsExample = QStringLiteral("https://docs.google.com/spreadsheets/d/\u2026");

QLabel* wrapped(const QString& text, QWidget* parent, const QString& variant = {}) {
    return plainLabel(text, parent, {}, variant);
}

// In Qt a style sheet wins over the palette, so the colour goes into both: the label's own sheet
// beats inherited rules, and the palette agrees with it for code that reads the colour there.
QLabel* coloured(const QString& text, QWidget* parent, theme::Role role) {
    QLabel* label = wrapped(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::color(role));
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(role).name()));
    return label;
}

// A scrolling column centred on the page, at most `width` wide.
QVBoxLayout* scrollingColumn(QWidget* page, int width) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    const int m = theme::spacing::xxl;
    const auto [scroll, content] = centredScrollColumn(width, QMargins(m, m, m, m), page);
    outer->addWidget(scroll);
    // The rebuild functions call parentWidget() on this layout to get the column widget and make
    // it the parent of what they add.
    return content;
}

// `key` becomes the object name by which the control can be found; an empty `variant` leaves the
// default button look.
QPushButton* button(const QString& text, const QString& key, const QString& variant, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setAccessibleName(text);
    if (!variant.isEmpty())
        theme::setVariant(*b, variant);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Joins the filled fields in importFields() order as "Label: value" with a dot between them. Brand
// and model are left out because the row's heading already shows them. A row with nothing else
// gives an empty string, and the review then adds no summary line.
QString rowSummary(const ProposedKnife& row) {
    QStringList parts;
    for (const ImportField& field : importFields()) {
        if (field.key == u"brand" || field.key == u"model")
            continue;
        const auto it = row.values.find(field.key.toStdString());
        if (it == row.values.end())
            continue;
        const QString text = importValueText(*it).trimmed();
        if (!text.isEmpty())
            parts.append(field.label + QStringLiteral(": ") + text);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

// What the member reads of a failure: an ApiException's message, else the failure's own text.
// The error pattern, holding the haptics for as long as it plays.
QCoro::Task<void> playError(std::shared_ptr<Haptics> haptics) {
    co_await haptics->error();
}

// Empties a page that is built again. Its old controls leave the window at once (a control whose
// signal is still running is deleted only later), so that no key is found twice meanwhile.
void clearPage(QWidget* page) {
    // A widget takes only one layout, so the old one has to go before scrollingColumn can install
    // the next. Deleting a layout leaves its widgets alive, which is why they are removed one by
    // one below.
    delete page->layout();
    // Direct children are enough, as deeper ones are deleted with their parents.
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
}

// what() is decoded as UTF-8, so exception texts meant for members have to be UTF-8 too.
QString failureText(const std::exception& error) {
    if (const auto* api = dynamic_cast<const ApiException*>(&error))
        return api->message();
    return QString::fromUtf8(error.what());
}

} // namespace

// Builds the app bar and the pages, then starts reading if a file came with the navigation.
ImportScreen::ImportScreen(Services services, std::optional<QByteArray> initialBytes, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("importScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* close = appBarCloseButton(QStringLiteral("importClose"), this, [this] {
        if (!m_services.close)
            return;
        // A held save is put to the member first, and the close callback runs only if they agree
        // to leave.
        if (holdsSave())
            askToLeave(m_services.close);
        else
            m_services.close();
    });
    m_close = close;
    page->addWidget(new FrostedAppBar(QStringLiteral("Import spreadsheet"),
                                      {.automaticallyImplyLeading = false, .leading = close}, this));
    // setStage picks pages by index, so they must be added in the order of the Page enum:
    // buildDrop adds index 0, then come reading 1, preview 2, mapping 3 and review 4.
    m_pages = new QStackedWidget(this);
    page->addWidget(m_pages, 1);
    buildDrop();
    m_pages->addWidget(
        centredSpinner(QStringLiteral("Reading spreadsheet\u2026"), QStringLiteral("importReading")));
    m_previewPage = new QWidget();
    m_pages->addWidget(m_previewPage);
    m_pages->addWidget(
        centredSpinner(QStringLiteral("Mapping columns\u2026"), QStringLiteral("importMapping")));
    // One widget serves both the review and the result, each clearing it before building.
    m_reviewPage = new QWidget();
    m_pages->addWidget(m_reviewPage);
    // Must stay last: a QCoro task starts running at once, and loadBytes immediately calls
    // setStage, which uses m_pages and m_close.
    if (initialBytes)
        start(loadBytes(*initialBytes), QStringLiteral("Import reading failed"));
}

// Lets go of a route that is still held; otherwise the hold would outlast the screen that could
// end it.
ImportScreen::~ImportScreen() {
    if (m_holdingRoute && m_services.holdRoute)
        m_services.holdRoute(false);
}

// Signal handlers cannot await, so they pass their coroutine here to run on its own; `area` is the
// failure text that goes with it.
void ImportScreen::start(QCoro::Task<void> task, const QString& area) {
    runDetached(std::move(task), area);
}

// When there is no held save, a save is running or the question is already open, `leave` is
// dropped and not called. Callers that want to leave without a question must test holdsSave()
// themselves, as the close button does.
void ImportScreen::askToLeave(std::function<void()> leave) {
    if (!holdsSave() || m_saving || m_askingToLeave)
        return;
    start(confirmLeave(std::move(leave)), QStringLiteral("Import leave question failed"));
}

// Asks, and on a yes gives up the hold and calls `leave`. After a no, a dismissed dialog or a
// change of state during the question, the hold stays as it is.
QCoro::Task<void> ImportScreen::confirmLeave(std::function<void()> leave) {
    QPointer<ImportScreen> self(this);
    // Set before the await, so that a second refused navigation does not stack another question on
    // top.
    m_askingToLeave = true;
    // Built before the await: GCC 12 mishandles braced initialisers inside co_await.
    DialogContent question;
    question.title = QStringLiteral("Leave this import?");
    question.message = QStringLiteral(
        "This save is locked to the reviewed rows and account, and only this review can retry it without "
        "adding duplicates. If you leave, check the collection before importing these rows again.");
    question.buttons.push_back({QStringLiteral("Stay"), QStringLiteral("importStay"), false});
    question.buttons.push_back(
        {QStringLiteral("Leave"), QStringLiteral("importLeave"), true, DialogButton::Kind::Filled});
    // Index 0 is "Stay", so the default button keeps the save.
    question.defaultButton = 0;
    const ModalResult answer = co_await showDadavDialog(this, std::move(question));
    if (!self)
        co_return;
    m_askingToLeave = false;
    // A save started or finished meanwhile decides for itself.
    if (!answer || !answer->toBool() || !holdsSave() || m_saving)
        co_return;
    // The hold is released before `leave` runs, because a navigation started there would otherwise
    // be refused again. Clearing the flag also keeps the destructor from releasing a second time.
    m_holdingRoute = false;
    if (m_services.holdRoute)
        m_services.holdRoute(false);
    if (leave)
        leave();
}

// The page is made without a parent; adding it to the stacked widget gives it its owner. The
// stretches above and below centre the bar and its text vertically.
QWidget* ImportScreen::centredSpinner(const QString& text, const QString& key) {
    auto* page = new QWidget();
    page->setObjectName(key);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* spinner = busyBar(page, {}, text);
    spinner->setFixedWidth(220);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, page);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

// Makes a new label from the current m_errorText. Pages that are rebuilt call this each time and
// so pick up the latest text; the drop page is built once, which is why its label is kept in
// m_dropError.
QLabel* ImportScreen::errorLine(QWidget* parent) {
    QLabel* label = coloured(m_errorText.value_or(QString()), parent, theme::Role::Error);
    label->setObjectName(QStringLiteral("importError"));
    label->setAlignment(Qt::AlignHCenter);
    label->setVisible(m_errorText.has_value());
    return label;
}

// Called once from the constructor and not cleared afterwards, so m_sheetLink and m_dropError stay
// valid, and a link that failed is still in the field for correction.
void ImportScreen::buildDrop() {
    m_dropPage = new QWidget();
    QVBoxLayout* content = scrollingColumn(m_dropPage, 560);
    auto* icon = new QLabel(m_dropPage);
    icon->setPixmap(iconPixmap(Icon::UploadFile, theme::color(theme::Role::Accent), 56, devicePixelRatioF()));
    content->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* intro =
        wrapped(QStringLiteral("Import CSV, TSV or Excel (.xlsx / .xlsm), including supported embedded "
                               "photos. Review and correct columns before saving."),
                m_dropPage);
    intro->setAlignment(Qt::AlignHCenter);
    content->addWidget(intro);
    QPushButton* choose =
        button(QStringLiteral("Choose spreadsheet"), QStringLiteral("importChoose"), {}, m_dropPage);
    choose->setIcon(makeIcon(Icon::UploadFile, theme::color(theme::Role::Background), 18));
    connect(choose, &QPushButton::clicked, this,
            [this] { start(pickFile(), QStringLiteral("Import file choice failed")); });
    content->addWidget(choose, 0, Qt::AlignHCenter);
    auto* divider = new QFrame(m_dropPage);
    divider->setFrameShape(QFrame::HLine);
    theme::setVariant(*divider, QStringLiteral("divider"));
    content->addWidget(divider);
    content->addWidget(
        wrapped(QStringLiteral("Public Google Sheets URL"), m_dropPage, QStringLiteral("caption")));
    m_sheetLink = new QLineEdit(m_dropPage);
    m_sheetLink->setObjectName(QStringLiteral("import-sheet-url"));
    m_sheetLink->setAccessibleName(QStringLiteral("Public Google Sheets URL"));
    m_sheetLink->setPlaceholderText(kSheetsExample);
    // Enter in the field does the same as the fetch button.
    connect(m_sheetLink, &QLineEdit::returnPressed, this,
            [this] { start(fetchSheet(), QStringLiteral("Import sheet fetch failed")); });
    content->addWidget(m_sheetLink);
    content->addWidget(
        wrapped(QStringLiteral("In Google Sheets choose Share \u2192 General access \u2192 Anyone with "
                               "the link. Select the inventory tab before copying the link."),
                m_dropPage, QStringLiteral("muted")));
    QPushButton* fetch = button(QStringLiteral("Fetch Google Sheet"), QStringLiteral("importFetch"),
                                QStringLiteral("outlined"), m_dropPage);
    connect(fetch, &QPushButton::clicked, this,
            [this] { start(fetchSheet(), QStringLiteral("Import sheet fetch failed")); });
    content->addWidget(fetch, 0, Qt::AlignLeft);
    m_dropError = errorLine(m_dropPage);
    content->addWidget(m_dropError);
    content->addStretch(1);
    setTabOrder(choose, m_sheetLink);
    setTabOrder(m_sheetLink, fetch);
    m_pages->addWidget(m_dropPage);
}

// Updates only the label on the drop page. The preview and review read m_errorText when they are
// rebuilt, so code heading there sets the field directly and lets setStage do the rest.
void ImportScreen::setError(std::optional<QString> text) {
    m_errorText = std::move(text);
    m_dropError->setText(m_errorText.value_or(QString()));
    m_dropError->setVisible(m_errorText.has_value());
}

// Rebuilds the page for the stage, shows it, and then updates the close button and the route hold.
// Callers change m_saving and the other flags before the call, because the page and the button are
// made from their values at this moment.
void ImportScreen::setStage(Stage stage) {
    m_stage = stage;
    switch (stage) {
    case Stage::Drop:
        // Passes the field to itself on purpose: others may have set m_errorText directly, and
        // this brings the label up to date.
        setError(m_errorText);
        m_pages->setCurrentIndex(kDropPage);
        break;
    case Stage::Reading:
        m_pages->setCurrentIndex(kReadingPage);
        break;
    case Stage::Preview:
        rebuildPreview();
        m_pages->setCurrentIndex(kPreviewPage);
        break;
    case Stage::Mapping:
        m_pages->setCurrentIndex(kMappingPage);
        break;
    case Stage::Review:
        rebuildReview();
        m_pages->setCurrentIndex(kReviewPage);
        break;
    case Stage::Done:
        rebuildDone();
        // The result has no page of its own and takes over the review's.
        m_pages->setCurrentIndex(kReviewPage);
        break;
    }
    const bool held = holdsSave();
    // Closing a held save asks first, so the close stays available.
    m_close->setEnabled(!m_saving);
    // holdRoute hears only of changes, so repeated calls with the same hold pass nothing on.
    if (held != m_holdingRoute) {
        m_holdingRoute = held;
        if (m_services.holdRoute)
            m_services.holdRoute(held);
    }
}

// Lets the member choose a file, reads it and passes the bytes to loadBytes. loadBytes reports its
// own parsing failures, so the handlers here deal with choosing and opening the file.
QCoro::Task<void> ImportScreen::pickFile() {
    QPointer<ImportScreen> self(this);
    setError(std::nullopt);
    try {
        const std::vector<DesktopFile> files =
            co_await pickDesktopFiles(m_services.dialogs, kDesktopSpreadsheetExtensions);
        // An empty list means nothing was chosen; the drop page simply stays. Of several files
        // only the first is used.
        if (!self || files.empty())
            co_return;
        const DesktopFileContent content = co_await readDesktopFile(files.front());
        if (!self)
            co_return;
        // Awaited here and not started separately, so the whole path from choice to preview is one
        // task.
        co_await loadBytes(content.bytes);
    } catch (const FormatError& error) {
        // A FormatError carries a text meant for the member and is shown as it is; other failures
        // get a general message below.
        if (self)
            setError(failureText(error));
    } catch (const std::exception&) {
        if (self)
            setError(QStringLiteral("Could not open that file. Please try again."));
    }
}

// Parses the bytes off the page and moves on to the preview, or goes back to the drop page with a
// reason. Used for a chosen file and for one that came with the navigation.
QCoro::Task<void> ImportScreen::loadBytes(QByteArray bytes) {
    QPointer<ImportScreen> self(this);
    // Cleared so that an error from an earlier file does not turn up again on the next page with
    // an error line.
    m_errorText.reset();
    setStage(Stage::Reading);
    try {
        WorkbookImport result = co_await readImportSpreadsheetInBackground(std::move(bytes));
        if (!self)
            co_return;
        // A file can be read without error and still hold no rows; that goes back to the choice,
        // since the preview would have nothing to show.
        if (result.rows.isEmpty()) {
            m_errorText = QStringLiteral("No rows found in that file.");
            setStage(Stage::Drop);
            co_return;
        }
        if (m_services.haptics)
            m_services.haptics->mediumImpact();
        setSource(std::move(result));
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        m_errorText = QStringLiteral("Could not read that file: ") + failureText(error);
        setStage(Stage::Drop);
    }
}

// Follows the same path as loadBytes, but the rows come from the repository. A missing repository
// and an empty sheet are thrown inside the try, so that every failure ends in the one handler that
// returns to the drop page.
QCoro::Task<void> ImportScreen::fetchSheet() {
    QPointer<ImportScreen> self(this);
    // Copied before the await, so later typing in the field does not affect this fetch.
    const QString link = m_sheetLink->text();
    m_errorText.reset();
    setStage(Stage::Reading);
    try {
        if (!m_services.repository)
            throw StateError(import_text::kSignBackIn);
        WorkbookImport result = co_await m_services.repository->googleSheet(link);
        if (!self)
            co_return;
        if (result.rows.isEmpty())
            throw FormatError("No inventory rows found in that Google Sheet.");
        setSource(std::move(result));
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        m_errorText = failureText(error);
        setStage(Stage::Drop);
    }
}

// Makes a new file the source and drops all that was derived from the one before. Without these
// resets, old column overrides, duplicate choices or a frozen save would be applied to rows they
// do not belong to.
void ImportScreen::setSource(WorkbookImport source) {
    m_sourceRows = std::move(source.rows);
    m_embeddedPhotos = std::move(source.photosByRow);
    // Two copies with different uses: m_sourceNotices stays untouched as the base, while m_notices
    // is what is shown and is rebuilt from that base after each mapping.
    m_sourceNotices = source.notices;
    m_notices = source.notices;
    m_aiBaseline.reset();
    m_currentMapping.reset();
    m_columnOverrides.clear();
    // A new vector and not a cleared one, because the shared pointer to the old rows was also
    // passed to repository calls.
    m_proposals = std::make_shared<std::vector<ProposedKnife>>();
    m_importResult.reset();
    m_reviewEdited = false;
    m_duplicateMode = false;
    m_commitFrozen = false;
    m_duplicatesCurrent = true;
    setStage(Stage::Preview);
}

// Shows the column names, the notices and the first rows of the source, before any mapping has
// been done.
void ImportScreen::rebuildPreview() {
    clearPage(m_previewPage);
    QVBoxLayout* content = scrollingColumn(m_previewPage, 760);
    QWidget* column = content->parentWidget();
    QLabel* heading = wrapped(QString::number(m_sourceRows.size()) + QStringLiteral(" rows detected"), column,
                              QStringLiteral("title"));
    heading->setObjectName(QStringLiteral("importPreviewHeading"));
    content->addWidget(heading);
    if (!m_sourceRows.isEmpty()) {
        QStringList names;
        // The names are taken from the first row only, which is why the row list must not be empty
        // here.
        for (const auto& [name, value] : m_sourceRows.front())
            names.append(name);
        content->addWidget(wrapped(names.join(QStringLiteral(" \u00B7 ")), column, QStringLiteral("muted")));
    }
    for (const QString& notice : m_notices)
        content->addWidget(wrapped(notice, column, QStringLiteral("muted")));
    // At most six cards: 4 rows give 4 cards, 100 rows give 6.
    for (int i = 0; i < std::min<int>(6, static_cast<int>(m_sourceRows.size())); ++i) {
        auto* card = new QFrame(column);
        theme::setVariant(*card, QStringLiteral("card"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(theme::spacing::md, theme::spacing::md, theme::spacing::md,
                                theme::spacing::md);
        // Photos are keyed by the index of their source row, the same index that counts the cards.
        if (const auto photo = m_embeddedPhotos.find(i); photo != m_embeddedPhotos.end()) {
            auto* thumb = new QLabel(card);
            thumb->setFixedSize(60, 60);
            QBuffer buffer;
            buffer.setData(photo->second.bytes);
            QImageReader reader(&buffer);
            const QSize size = reader.size();
            // Large photos are shrunk while decoding, which avoids holding the full image for a
            // 60-pixel thumbnail. A 4000 x 3000 photo is read as 160 x 120. For 4000 x 10 the
            // integer division gives 0, so the height is raised to 1 to keep the size usable.
            if (size.isValid() && size.width() > 160)
                reader.setScaledSize(QSize(160, std::max(1, size.height() * 160 / size.width())));
            const QImage image = reader.read();
            // A null image means the bytes could not be decoded; the card then shows an icon in
            // place of the photo.
            thumb->setPixmap(image.isNull()
                                 ? iconPixmap(Icon::BrokenImage, theme::color(theme::Role::MutedText), 40,
                                              devicePixelRatioF())
                                 : QPixmap::fromImage(image).scaled(60, 60, Qt::KeepAspectRatio,
                                                                    Qt::SmoothTransformation));
            row->addWidget(thumb);
        }
        QStringList values;
        for (const auto& [name, value] : m_sourceRows[i])
            if (!value.isEmpty())
                values.append(value);
        QLabel* text = wrapped(QString(), card);
        const QString joined = values.join(QStringLiteral(" \u00B7 "));
        // The text is cut at 1280 pixels, two lines of about 640, and the height limit below
        // leaves room for just those two lines. A line spacing of 17 allows 2 * 17 + 4 = 38
        // pixels.
        text->setText(text->fontMetrics().elidedText(joined, Qt::ElideRight, 2 * 640));
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 4);
        row->addWidget(text, 1);
        content->addWidget(card);
    }
    content->addWidget(errorLine(column));
    QPushButton* run = button(QStringLiteral("Run AI mapper"), QStringLiteral("importRunMapper"), {}, column);
    run->setIcon(makeIcon(Icon::AutoAwesome, theme::color(theme::Role::Background), 18));
    connect(run, &QPushButton::clicked, this,
            [this] { start(runMapper(), QStringLiteral("Import mapping failed")); });
    content->addWidget(run, 0, Qt::AlignLeft);
    QPushButton* other = button(QStringLiteral("Choose a different file"),
                                QStringLiteral("importDifferentFile"), QStringLiteral("text"), column);
    connect(other, &QPushButton::clicked, this, [this] { setStage(Stage::Drop); });
    content->addWidget(other, 0, Qt::AlignLeft);
    content->addStretch(1);
}

// Sends the source rows to the mapper and opens the review with the answer. On failure the member
// returns to the preview, which is rebuilt with the error and can start the mapper again.
QCoro::Task<void> ImportScreen::runMapper() {
    QPointer<ImportScreen> self(this);
    m_errorText.reset();
    setStage(Stage::Mapping);
    try {
        if (!m_services.repository)
            throw StateError(import_text::kSignBackIn);
        ImportMappingResult result = co_await m_services.repository->mapDetailed(m_sourceRows);
        if (!self)
            co_return;
        if (m_services.haptics)
            m_services.haptics->heavyImpact();
        // Copied before the result is moved on. This baseline stays the mapper's own answer; remap
        // starts from it and uses it to tell a real override from a return to the original choice.
        m_aiBaseline = result;
        applyMapping(std::move(result));
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        // C++ does not allow co_await inside a catch handler, so the pattern plays in a detached
        // coroutine.
        if (m_services.haptics)
            runDetached(playError(m_services.haptics), QStringLiteral("Import haptics failed"));
        m_errorText = failureText(error);
        setStage(Stage::Preview);
    }
}

// Takes over a mapping, from the mapper or from a re-map, as the new set of review rows. Earlier
// row edits are lost here, which is why remap asks beforehand.
void ImportScreen::applyMapping(ImportMappingResult result) {
    m_proposals = std::make_shared<std::vector<ProposedKnife>>(result.proposedItems);
    // Counts photos whose source row appears in no proposal. With photos on rows 0, 3 and 5 and
    // proposals from rows 0 and 3, one photo is unmatched.
    int unmatched = 0;
    for (const auto& [index, photo] : m_embeddedPhotos) {
        bool matched = false;
        for (const ProposedKnife& proposal : *m_proposals)
            matched = matched || proposal.sourceRow() == index;
        unmatched += matched ? 0 : 1;
    }
    // Starting again from the source's notices keeps those of earlier mappings from piling up with
    // each re-map.
    m_notices = m_sourceNotices;
    if (result.mappingNotice)
        m_notices.append(*result.mappingNotice);
    if (unmatched > 0)
        m_notices.append(
            QString::number(unmatched) +
            QStringLiteral(" embedded photos could not be matched to mapped rows. They will not be attached. "
                           "Add those photos manually after import."));
    // Moved only now, because the rows and the notice above are read from `result`.
    m_currentMapping = std::move(result);
    // Freshly mapped rows count as checked for duplicates and as unedited, so they can be
    // committed at once and re-mapped without a question.
    m_duplicatesCurrent = true;
    m_reviewEdited = false;
    setStage(Stage::Review);
}

// Rebuilds the rows after the member picks another field for a column. Both strings are taken by
// value, since the drop-down they come from is removed when the page is rebuilt during the run.
QCoro::Task<void> ImportScreen::remap(QString column, QString choice) {
    if (m_commitFrozen || m_working || !m_aiBaseline)
        co_return;
    QPointer<ImportScreen> self(this);
    // Without edits nothing would be lost, so the question is left out.
    if (m_reviewEdited) {
        // Built before the await: GCC 12 mishandles braced initialisers inside co_await.
        DialogContent question;
        question.title = QStringLiteral("Re-map from the original file?");
        question.message =
            QStringLiteral("This rebuilds all reviewed rows and resets your row edits and save choices. "
                           "Column remapping is free and does not run the AI again.");
        question.buttons.push_back(
            {QStringLiteral("Keep review"), QStringLiteral("importKeepReview"), false});
        question.buttons.push_back({QStringLiteral("Re-map rows"), QStringLiteral("importRemapRows"), true,
                                    DialogButton::Kind::Filled});
        question.defaultButton = 1;
        const ModalResult answer = co_await showDadavDialog(this, std::move(question));
        if (!self || !answer || !answer->toBool()) {
            if (self)
                rebuildReview(); // the drop-down shows the mapping again
            co_return;
        }
    }
    // Works on a copy. The field is replaced only after success, so a failed re-map leaves the
    // earlier overrides in force.
    std::map<QString, QString> overrides = m_columnOverrides;
    // A column missing from the baseline, or one the mapper left without a field, counts as "Don't
    // import".
    QString aiChoice = kDontImport;
    for (const ImportColumnMapping& mapping : m_aiBaseline->columnMappings)
        if (mapping.source == column)
            aiChoice = mapping.field.value_or(kDontImport);
    // Only differences from the mapper's answer are kept. If it mapped a column to brand, choosing
    // model stores an override, and going back to brand removes it.
    if (choice == aiChoice)
        overrides.erase(column);
    else
        overrides[column] = choice;
    // Set before the rebuild, because the page disables its controls and shows the progress bar
    // according to this flag.
    m_working = true;
    m_errorText.reset();
    rebuildReview();
    try {
        // Each run starts from the baseline and applies all overrides together, not just the
        // latest one, so the result does not depend on the order of the changes.
        ImportMappingResult result =
            co_await m_services.repository->mapDetailed(m_sourceRows, m_aiBaseline, overrides);
        if (!self)
            co_return;
        m_columnOverrides = std::move(overrides);
        // Cleared before applyMapping, which rebuilds the review; with the flag still set, the
        // page would be built with its controls disabled.
        m_working = false;
        applyMapping(std::move(result));
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        m_errorText = QStringLiteral("Could not re-map: ") + failureText(error);
    }
    // After a failure this enables the controls again and shows the error. The drop-downs are
    // filled from m_currentMapping and so return to the mapping still in use.
    m_working = false;
    rebuildReview();
}

// Builds the panel with one line for each source column: its name, a drop-down of import fields,
// and any remark on the mapping.
QWidget* ImportScreen::mappingControls(QWidget* parent) {
    auto* frame = new QFrame(parent);
    QWidget* panel = frame;
    theme::setVariant(*frame, QStringLiteral("card"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg,
                               theme::spacing::md);
    // An expandable panel: the header opens and closes it, and it stays as the member left it.
    auto* header = new QPushButton(QStringLiteral("How we read your file"), panel);
    header->setObjectName(QStringLiteral("importMappingPanel"));
    header->setAccessibleName(QStringLiteral("How we read your file"));
    header->setFlat(true);
    header->setFont(theme::uiFont(17, QFont::Bold));
    header->setCursor(Qt::PointingHandCursor);
    header->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 0; border: none; background: "
                       "transparent; color: %1; }")
            .arg(theme::color(theme::Role::Text).name()));
    layout->addWidget(header);
    layout->addWidget(
        wrapped(QStringLiteral("Change any column or choose Don\u2019t import. Re-mapping is free."), panel,
                QStringLiteral("muted")));
    auto* entries = new QWidget(panel);
    auto* entryLayout = new QVBoxLayout(entries);
    entryLayout->setContentsMargins(0, 0, 0, 0);
    // The state lives in the screen and not in the panel, because each rebuild makes a new panel.
    entries->setVisible(m_mappingOpen);
    layout->addWidget(entries);
    connect(header, &QPushButton::clicked, this, [this, entries] {
        m_mappingOpen = !m_mappingOpen;
        entries->setVisible(m_mappingOpen);
    });
    panel = entries; // the entries below go into the collapsible part
    layout = entryLayout;
    // Without a mapping the panel has its header but no column lines.
    if (!m_currentMapping)
        return frame;
    for (const ImportColumnMapping& mapping : m_currentMapping->columnMappings) {
        auto* line = new QHBoxLayout();
        QLabel* source = wrapped(mapping.source, panel);
        source->setFont(theme::uiFont(14, QFont::Bold));
        line->addWidget(source, 1);
        auto* choice = new QComboBox(panel);
        const QString value = mapping.field.value_or(kDontImport);
        // The key ends in the current field, so it changes with a re-map: a column "Maker" mapped
        // to brand is "mapping-Maker-brand".
        choice->setObjectName(QStringLiteral("mapping-") + mapping.source + QStringLiteral("-") + value);
        choice->setAccessibleName(QStringLiteral("Map ") + mapping.source);
        choice->addItem(QStringLiteral("Don\u2019t import"), kDontImport);
        for (const ImportField& field : importFields())
            choice->addItem(field.label, field.key);
        // A field key that is not in the list gives -1, which is raised to 0, "Don't import".
        choice->setCurrentIndex(std::max(0, choice->findData(value)));
        choice->setEnabled(!m_commitFrozen && !m_working);
        // The handler needs its own copy, as `mapping` refers into m_currentMapping, which a
        // re-map replaces.
        const QString column = mapping.source;
        // `activated` fires only when the member picks an entry. `currentIndexChanged` would also
        // react to code setting the index.
        connect(choice, &QComboBox::activated, this, [this, choice, column](int index) {
            start(remap(column, choice->itemData(index).toString()), QStringLiteral("Import re-map failed"));
        });
        line->addWidget(choice, 1);
        layout->addLayout(line);
        // Only one remark is shown; the note comes before the reason when both exist.
        if (const std::optional<QString> note = mapping.note ? mapping.note : mapping.reason)
            layout->addWidget(coloured(*note, panel, theme::Role::SecondAccent));
    }
    return frame;
}

// Builds the review from the rows and the flags. No control is updated in place: handlers change
// the rows, set m_reviewEdited and build the page again, so the counts, warnings and commit button
// always agree with the rows.
void ImportScreen::rebuildReview() {
    clearPage(m_reviewPage);
    QVBoxLayout* content = scrollingColumn(m_reviewPage, 860);
    QWidget* column = content->parentWidget();
    const std::vector<ProposedKnife>& rows = *m_proposals;
    int ticked = 0;
    int invalid = 0;
    int duplicates = 0;
    for (const ProposedKnife& row : rows) {
        ticked += row.skipped ? 0 : 1;
        // Only ticked rows count, since the others are not saved. Unticking a faulty row is
        // therefore enough to make the rest ready for saving.
        invalid += !row.skipped && !importRowErrors(row.values).empty() ? 1 : 0;
        duplicates += row.duplicate ? 1 : 0;
    }
    QLabel* header =
        wrapped(QString::number(ticked) + QStringLiteral(" of ") + QString::number(rows.size()) +
                    QStringLiteral(" will save") +
                    (m_duplicateMode ? QStringLiteral(" \u00B7 matching existing items will be updated")
                                     : QStringLiteral(" \u00B7 add as new")),
                column, QStringLiteral("title"));
    header->setObjectName(QStringLiteral("importReviewHeader"));
    content->addWidget(header);
    if (m_working) {
        auto* progress = busyBar(column, {}, {});
        progress->setMaximumHeight(4);
        content->addWidget(progress);
    }
    content->addWidget(mappingControls(column));
    for (const QString& notice : m_notices)
        content->addWidget(coloured(notice, column, theme::Role::SecondAccent));
    // Editing is locked during work, during a save, and after a failed save that must be repeated
    // with the same rows.
    const bool controls = !m_commitFrozen && !m_working && !m_saving;
    if (duplicates > 0) {
        content->addWidget(
            wrapped(QString::number(duplicates) +
                        QStringLiteral(" duplicates found. Blank values never erase existing details."),
                    column));
        auto* buttons = new QHBoxLayout();
        QPushButton* addNew =
            button(QStringLiteral("Add duplicates as new"), QStringLiteral("importAddDuplicates"),
                   QStringLiteral("outlined"), column);
        QPushButton* overwrite =
            button(QStringLiteral("Overwrite existing"), QStringLiteral("importOverwrite"),
                   QStringLiteral("outlined"), column);
        QPushButton* skip = button(QStringLiteral("Skip duplicates"), QStringLiteral("importSkipDuplicates"),
                                   QStringLiteral("outlined"), column);
        // All three buttons act on every duplicate in the list at once; single rows are chosen
        // with their tick boxes.
        for (QPushButton* b : {addNew, overwrite, skip}) {
            b->setEnabled(controls);
            buttons->addWidget(b);
        }
        buttons->addStretch(1);
        connect(addNew, &QPushButton::clicked, this, [this] {
            m_duplicateMode = false;
            m_reviewEdited = true;
            applyImportDuplicateMode(*m_proposals, false);
            rebuildReview();
        });
        connect(overwrite, &QPushButton::clicked, this, [this] {
            // The flag is kept beside the changed rows because commit passes it to the repository,
            // and the heading and row marks read it too.
            m_duplicateMode = true;
            m_reviewEdited = true;
            applyImportDuplicateMode(*m_proposals, true);
            rebuildReview();
        });
        connect(skip, &QPushButton::clicked, this, [this] {
            // Leaves m_duplicateMode alone, so an earlier choice to overwrite stays in force for
            // rows that are ticked again.
            skipImportDuplicates(*m_proposals);
            m_reviewEdited = true;
            rebuildReview();
        });
        content->addLayout(buttons);
        if (m_duplicateMode)
            content->addWidget(
                wrapped(QStringLiteral("Only one reviewed row can update each uniquely matched item. "
                                       "Unmatched duplicates within this file must be skipped or added "
                                       "as new."),
                        column, QStringLiteral("muted")));
    }
    if (invalid > 0) {
        content->addWidget(
            coloured(QString::number(invalid) + QStringLiteral(" selected rows need correction. Edit the "
                                                               "named fields or untick those rows."),
                     column, theme::Role::SecondAccent));
        QPushButton* clear = button(QStringLiteral("Clear invalid numeric values only"),
                                    QStringLiteral("importClearInvalid"), QStringLiteral("outlined"), column);
        clear->setEnabled(controls);
        connect(clear, &QPushButton::clicked, this, [this] {
            clearInvalidImportNumbers(*m_proposals);
            m_reviewEdited = true;
            // Queued, so the page is rebuilt after the click has been fully handled and not in the
            // middle of it.
            QMetaObject::invokeMethod(
                this, [this] { rebuildReview(); }, Qt::QueuedConnection);
        });
        content->addWidget(clear, 0, Qt::AlignLeft);
    }
    if (m_commitFrozen)
        content->addWidget(
            coloured(QString::fromUtf8(import_text::kLockedSave), column, theme::Role::SecondAccent));
    // Appears after a failed duplicate check. Until a check succeeds, the commit button stays
    // disabled.
    if (!m_duplicatesCurrent) {
        QPushButton* retry =
            button(QStringLiteral("Retry duplicate check"), QStringLiteral("importRetryDuplicates"),
                   QStringLiteral("outlined"), column);
        retry->setEnabled(!m_working && !m_commitFrozen);
        connect(retry, &QPushButton::clicked, this,
                [this] { start(checkDuplicates(), QStringLiteral("Import duplicate check failed")); });
        content->addWidget(retry, 0, Qt::AlignLeft);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const ProposedKnife& row = rows[i];
        auto* card = new QFrame(column);
        theme::setVariant(*card, QStringLiteral("card"));
        auto* layout = new QHBoxLayout(card);
        layout->setContentsMargins(theme::spacing::md, theme::spacing::sm, theme::spacing::md,
                                   theme::spacing::sm);
        auto* tick = new QCheckBox(card);
        const QString title =
            QString::number(i + 1) + QStringLiteral(". ") + row.brand() + QLatin1Char(' ') + row.model();
        tick->setObjectName(QStringLiteral("importRow") + QString::number(i + 1));
        tick->setAccessibleName(QStringLiteral("Save ") + title);
        tick->setChecked(!row.skipped);
        tick->setEnabled(controls);
        // Captures the index and not the row, and looks the row up again when the box is toggled.
        connect(tick, &QCheckBox::toggled, this, [this, i](bool on) {
            ProposedKnife& r = (*m_proposals)[i];
            r.skipped = !on;
            // Records that this choice was made by the member, as opposed to one that was set for
            // the row.
            r.selectionTouched = true;
            m_reviewEdited = true;
            // The rebuild removes this very check box, so it waits until the box has finished
            // handling its own signal.
            QMetaObject::invokeMethod(
                this, [this] { rebuildReview(); }, Qt::QueuedConnection);
        });
        layout->addWidget(tick, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout();
        QLabel* heading = wrapped(title, card);
        heading->setFont(theme::uiFont(15, QFont::Bold));
        text->addWidget(heading);
        if (row.duplicate) {
            // The order decides the text: several matches come first, then a duplicate without an
            // existing item, which must be within the file. What remains is a single existing
            // match.
            const QString mark =
                row.multipleMatches
                    ? QStringLiteral("Multiple existing matches \u2014 cannot safely overwrite")
                : !row.existingId
                    ? QStringLiteral("Duplicate within this file")
                    : QStringLiteral("Existing match") +
                          (m_duplicateMode ? QStringLiteral(" \u00B7 overwrite selected") : QString());
            text->addWidget(coloured(mark, card, theme::Role::SecondAccent));
        }
        if (const QString summary = rowSummary(row); !summary.isEmpty())
            text->addWidget(wrapped(summary, card, QStringLiteral("muted")));
        // Errors of unticked rows are left out, in line with the count of rows that need
        // correction.
        if (!row.skipped)
            if (const QString errors = importRowErrorText(row.values); !errors.isEmpty())
                text->addWidget(coloured(errors, card, theme::Role::Error));
        layout->addLayout(text, 1);
        auto* edit = new QPushButton(card);
        edit->setObjectName(QStringLiteral("importEdit") + QString::number(i + 1));
        edit->setIcon(makeIcon(Icon::EditOutlined, theme::color(theme::Role::Text), 18));
        edit->setToolTip(QStringLiteral("Edit imported row ") + QString::number(i + 1));
        edit->setAccessibleName(edit->toolTip());
        edit->setFlat(true);
        theme::setVariant(*edit, QStringLiteral("text"));
        edit->setEnabled(controls);
        connect(edit, &QPushButton::clicked, this,
                [this, i] { start(editRow(i), QStringLiteral("Import row edit failed")); });
        layout->addWidget(edit, 0, Qt::AlignTop);
        content->addWidget(card);
    }
    content->addWidget(errorLine(column));
    // Saving is tested first, because a running save is also frozen and would otherwise read
    // "Retry same save".
    QPushButton* commit = button(m_saving         ? QStringLiteral("Saving\u2026")
                                 : m_commitFrozen ? QStringLiteral("Retry same save")
                                                  : QStringLiteral("Commit ") + QString::number(ticked) +
                                                        QStringLiteral(" to vault"),
                                 QStringLiteral("importCommit"), {}, column);
    // At least one row must be ticked, none of the ticked ones may have errors, and the duplicate
    // check must be up to date. A frozen save does not disable the button, since it is then the
    // way to retry.
    commit->setEnabled(ticked > 0 && !m_saving && !m_working && m_duplicatesCurrent && invalid == 0);
    connect(commit, &QPushButton::clicked, this,
            [this] { start(this->commit(), QStringLiteral("Import commit failed")); });
    content->addWidget(commit, 0, Qt::AlignLeft);
    content->addStretch(1);
}

// Saves the ticked rows, and is also the retry after a failure, which is why m_commitFrozen is not
// tested here. Success leads to the result page, failure back to the review.
QCoro::Task<void> ImportScreen::commit() {
    if (m_saving || m_working || !m_duplicatesCurrent)
        co_return;
    QPointer<ImportScreen> self(this);
    m_errorText.reset();
    m_saving = true;
    // Frozen before the first await and before the page is rebuilt, so the rows cannot be edited
    // while the repository works on them.
    m_commitFrozen = true;
    setStage(Stage::Review);
    try {
        ImportResult result =
            co_await m_services.repository->commit(m_proposals, m_embeddedPhotos, m_duplicateMode);
        if (!self)
            co_return;
        if (m_services.haptics)
            m_services.haptics->heavyImpact();
        if (m_services.invalidateVaultList)
            m_services.invalidateVaultList();
        m_importResult = std::move(result);
        // Cleared before the stage changes, because setStage enables the close button according to
        // this flag.
        m_saving = false;
        setStage(Stage::Done);
        co_return;
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        if (m_services.haptics)
            runDetached(playError(m_services.haptics), QStringLiteral("Import haptics failed"));
        m_errorText = failureText(error);
        // Whether the rows stay locked depends on the repository: if it still holds a frozen
        // commit for these rows, only the same save may be repeated. Otherwise the review can be
        // edited again.
        m_commitFrozen = m_services.repository && m_services.repository->hasFrozenCommit(m_proposals);
    }
    m_saving = false;
    setStage(Stage::Review);
}

// Opens the editor for one row, takes over the edited values and checks for duplicates again,
// since the edit may have changed what the row matches.
QCoro::Task<void> ImportScreen::editRow(size_t index) {
    QPointer<ImportScreen> self(this);
    // A copy, needed after the dialog to see whether the category changed.
    const Json before = (*m_proposals)[index].values;
    const std::optional<Json> edited = co_await editImportProposal(this, before);
    // The row list may have been replaced while the dialog was open, so the index is tested
    // against the current size.
    if (!self || !edited || index >= m_proposals->size())
        co_return;
    ProposedKnife& row = (*m_proposals)[index];
    // A missing category reads as null here. A row without one that gets a null from the editor is
    // therefore unchanged, while one that gets a value is marked as given by the member.
    if (edited->value("category", Json()) != before.value("category", Json()))
        row.categoryGiven = true;
    row.values = *edited;
    m_reviewEdited = true;
    co_await checkDuplicates();
}

// Checks the reviewed rows for duplicates again, after an edit or from the retry button. The
// repository works on the shared rows, so the rebuild at the end shows what it found.
QCoro::Task<void> ImportScreen::checkDuplicates() {
    QPointer<ImportScreen> self(this);
    m_working = true;
    m_errorText.reset();
    // Marked out of date before the call and set back only on success. A failure therefore leaves
    // the commit button disabled and the retry button visible.
    m_duplicatesCurrent = false;
    rebuildReview();
    try {
        co_await m_services.repository->refreshDuplicates(m_proposals);
        if (!self)
            co_return;
        m_duplicatesCurrent = true;
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        m_errorText = failureText(error);
    }
    m_working = false;
    rebuildReview();
}

// Tries the failed photos again without saving the rows a second time, and merges the outcome into
// the result shown.
QCoro::Task<void> ImportScreen::retryPhotos() {
    if (!m_importResult || m_saving)
        co_return;
    QPointer<ImportScreen> self(this);
    // Borrows the save flag, which stops a second retry, changes the button's text and disables
    // the close button in rebuildDone.
    m_saving = true;
    rebuildDone();
    const ImportResult previous = *m_importResult;
    try {
        const ImportResult retry = co_await m_services.repository->importPhotos(
            previous.failedTargets, previous.warning, previous.savedCount);
        if (!self)
            co_return;
        // Starts from the earlier result, so the saved count, row messages and warning stay.
        // Attached photos add up, while failures are replaced: 5 attached and 2 failed, then 1
        // attached and 1 failed on retry, gives 6 attached and 1 failed.
        ImportResult next = previous;
        next.photosAttached = previous.photosAttached + retry.photosAttached;
        next.photosFailed = retry.photosFailed;
        next.hasFailedPhotos = retry.hasFailedPhotos;
        next.failedTargets = retry.failedTargets;
        m_importResult = std::move(next);
        if (m_services.invalidateVaultList)
            m_services.invalidateVaultList();
    } catch (const std::exception&) {
        // The write guard refused: the result stays as it was.
    }
    // Needed after the handler too, because an exception may arrive when the screen is already
    // gone.
    if (!self)
        co_return;
    m_saving = false;
    rebuildDone();
}

// Shows the result in place of the review. m_importResult must be set, which commit does before it
// enters this stage and retryPhotos checks first.
void ImportScreen::rebuildDone() {
    clearPage(m_reviewPage);
    QVBoxLayout* content = scrollingColumn(m_reviewPage, 640);
    QWidget* column = content->parentWidget();
    const ImportResult& result = *m_importResult;
    auto* icon = new QLabel(column);
    icon->setPixmap(iconPixmap(Icon::Check, theme::color(theme::Role::Accent), 56, devicePixelRatioF()));
    content->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* saved =
        wrapped(QStringLiteral("Saved ") + QString::number(result.savedCount) +
                    (result.savedCount == 1 ? QStringLiteral(" piece") : QStringLiteral(" pieces")),
                column, QStringLiteral("headline"));
    saved->setObjectName(QStringLiteral("importSaved"));
    saved->setAlignment(Qt::AlignHCenter);
    content->addWidget(saved);
    for (const QString& message : result.rowMessages)
        content->addWidget(coloured(message, column, theme::Role::SecondAccent));
    if (!result.rowMessages.isEmpty())
        content->addWidget(
            coloured(QString::number(result.rowMessages.size()) +
                         QStringLiteral(" existing items were not updated. Other successful saves were "
                                        "kept. Open those items to apply changes manually."),
                     column, theme::Role::SecondAccent));
    const auto photos = [](int n) { return n == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"); };
    // An import without photos shows no photo line at all, not a line with zeros.
    if (result.photoTargetCount > 0) {
        auto* line = new QHBoxLayout();
        line->setSpacing(0);
        line->addWidget(wrapped(QString::number(result.photosAttached) + photos(result.photosAttached) +
                                    QStringLiteral(" added"),
                                column));
        if (result.photosFailed > 0)
            line->addWidget(coloured(QStringLiteral(" · ") + QString::number(result.photosFailed) +
                                         photos(result.photosFailed) + QStringLiteral(" failed"),
                                     column, theme::Role::SecondAccent));
        line->addStretch(1);
        content->addLayout(line);
    }
    if (result.warning)
        content->addWidget(coloured(*result.warning, column, theme::Role::SecondAccent));
    if (result.hasFailedPhotos) {
        auto* box = new QFrame(column);
        theme::setVariant(*box, QStringLiteral("card"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->addWidget(
            wrapped(QStringLiteral("Some photos couldn’t be added. Your item data was imported. "
                                   "Retry below, or open each saved piece and add its photo manually."),
                    box));
        // One photo that can be retried is enough to enable the button below. If none can, the
        // links for adding them by hand remain.
        bool retryable = false;
        for (const ImportPhotoTarget& target : result.failedTargets) {
            retryable = retryable || target.retryable;
            QPushButton* add =
                button(QStringLiteral("Add photo: ") +
                           (target.label.isEmpty() ? QStringLiteral("saved piece") : target.label),
                       QStringLiteral("importAddPhoto-") + target.knifeId, QStringLiteral("text"), box);
            // Copied for the handler, because a retry replaces the result that `target` refers
            // into.
            const QString id = target.knifeId;
            connect(add, &QPushButton::clicked, this, [this, id] {
                if (m_services.go)
                    m_services.go(QStringLiteral("/vault/") + id, false);
            });
            boxLayout->addWidget(add, 0, Qt::AlignLeft);
            if (target.message)
                boxLayout->addWidget(wrapped(*target.message, box, QStringLiteral("muted")));
        }
        QPushButton* retry =
            button(m_saving ? QStringLiteral("Retrying photos…") : QStringLiteral("Retry failed photos"),
                   QStringLiteral("importRetryPhotos"), QStringLiteral("outlined"), box);
        retry->setEnabled(!m_saving && retryable);
        connect(retry, &QPushButton::clicked, this,
                [this] { start(retryPhotos(), QStringLiteral("Import photo retry failed")); });
        boxLayout->addWidget(retry, 0, Qt::AlignLeft);
        content->addWidget(box);
    }
    content->addWidget(
        wrapped(QStringLiteral("Let DADAV price your imports automatically — values fill in as "
                               "they’re found."),
                column, QStringLiteral("muted")));
    auto* buttons = new QHBoxLayout();
    QPushButton* value = button(QStringLiteral("Value in the background"),
                                QStringLiteral("importValueInBackground"), {}, column);
    connect(value, &QPushButton::clicked, this, [this] {
        if (m_services.haptics)
            m_services.haptics->heavyImpact();
        // This callback also leaves for the vault, so no navigation follows here.
        if (m_services.valueInBackground)
            m_services.valueInBackground();
    });
    QPushButton* skip = button(QStringLiteral("Skip — go to vault"), QStringLiteral("importSkipToVault"),
                               QStringLiteral("text"), column);
    connect(skip, &QPushButton::clicked, this, [this] {
        if (m_services.go)
            m_services.go(QStringLiteral("/vault"), true);
    });
    buttons->addWidget(value);
    buttons->addWidget(skip);
    buttons->addStretch(1);
    content->addLayout(buttons);
    content->addStretch(1);
    // retryPhotos calls this method without setStage, so the close button has to follow m_saving
    // here as well.
    m_close->setEnabled(!m_saving);
}

} // namespace dadav
