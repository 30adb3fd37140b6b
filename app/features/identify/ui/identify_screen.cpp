// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/identify/ui/identify_screen.h"

#include "core/async/detached.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/camera/desktop_camera_providers.h"
#include "desktop/camera/ui/desktop_photo_dialogs.h"
#include "features/hardness/ui/hardness_lookup.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/snack_bar.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

// Supplies the page that takes or receives a photo and has it identified, with the two dialogs
// that follow a result. The constructor fills in services the caller left unset, many of them
// bound to the screen itself, and hands them to an IdentifyController, which then decides when a
// camera, file or dialog is needed. Button clicks start controller tasks without waiting, and the
// controller's changed signal or a change of connectivity leads to render(), which copies the
// state into the widgets. The dialogs are coroutines that resume with the member's answer.
const Provider<IdentifyPhotoCapture> desktopIdentifyPhotoCaptureProvider(
    [](Ref& ref) -> IdentifyPhotoCapture {
        // The factory is copied into the returned function, which can therefore run long after
        // this builder and its ref are gone.
        DesktopCameraControllerFactory factory = ref.watch(desktopCameraControllerFactoryProvider);
        return [factory](QWidget* context) { return showDesktopPhotoCapture(context, factory); };
    },
    {.name = "desktopIdentifyPhotoCaptureProvider"});

namespace {

constexpr int kColumnWidth = 640;
constexpr int kIconSize = 96;

// Reads an optional text without throwing on odd data: a draft that is no object, a missing key
// and a value of another type all give nothing. {"brand": 5} has no brand, while an empty string
// counts as a value.
std::optional<QString> jsonText(const Json& draft, const char* key) {
    if (!draft.is_object())
        return std::nullopt;
    const auto it = draft.find(key);
    if (it == draft.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The dropped photo, decoded at most `maxWidth` pixels wide.
QImage decodePhoto(const QByteArray& bytes, int maxWidth) {
    // Declared before the reader that uses it, so it is also destroyed after it.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the photo, so a picture taken with the camera turned is
    // shown upright.
    reader.setAutoTransform(true);
    // This is the size of the stored pixels, read without decoding them and before any rotation.
    // It is invalid when the format does not tell it, and the photo is then decoded at full size.
    const QSize size = reader.size();
    // Scaling while decoding saves building the full image. With a limit of 1000, 4000 x 3000
    // becomes 1000 x 750. For 5000 x 3 the integer division gives 0, and max() raises the height
    // to 1 so that the size stays usable.
    if (size.isValid() && size.width() > maxWidth)
        reader.setScaledSize(QSize(maxWidth, std::max(1, size.height() * maxWidth / size.width())));
    // Bytes that cannot be decoded give a null image, which PhotoView accepts.
    return reader.read();
}

// The photo scaled to fit, centred.
class PhotoView final : public QWidget {
public:
    PhotoView(QImage image, QWidget* parent)
        : QWidget(parent)
        , m_image(std::move(image)) {
        // Keeps the layout from squeezing the photo away in a low window.
        setMinimumHeight(240);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // A photo that could not be decoded leaves the area blank.
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Worked out at each paint, so it follows a resize. A 1000 x 750 image in a 640 x 240
        // widget is fitted to 320 x 240 and placed at x = (640 - 320) / 2 = 160, y = 0.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect box(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(box, m_image);
    }

private:
    QImage m_image;
};

// Built outside the coroutines: GCC 12 cannot keep string literals of a braced list in a coroutine frame.
DialogContent confirmContent(QWidget* context, ProviderContainer* container, const IdentifyResult& result) {
    // A missing draft or one that is no object becomes an empty object, so the code below can
    // treat it as an object in every case.
    const Json draft = result.draft && result.draft->is_object() ? *result.draft : Json::object();
    auto* body = new QWidget(context);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    QLabel* headline = plainLabel(identifyHeadline(draft), body, QStringLiteral("identifyConfirmHeadline"),
                                  QStringLiteral("title"));
    column->addWidget(headline);
    // The lookup reads from the container, so it is left out when there is none as well as when
    // the draft does not call for it.
    if (container && identifyShowsHardness(draft)) {
        HardnessQuery query{.brand = jsonText(draft, "brand"),
                            .model = jsonText(draft, "model"),
                            .steel = jsonText(draft, "blade_steel"),
                            .variant = jsonText(draft, "variant")};
        auto* hardness = new HardnessLookup(*container, std::move(query), true, body);
        hardness->setObjectName(QStringLiteral("identifyConfirmHardness"));
        column->addWidget(hardness);
    }
    if (result.reason && !result.reason->isEmpty())
        column->addWidget(plainLabel(*result.reason, body, QStringLiteral("identifyConfirmReason"),
                                     QStringLiteral("muted")));
    // The note about the charge appears only for an unidentified result and depends on whether the
    // refund has already been made.
    if (!result.identified)
        column->addWidget(
            plainLabel(result.refunded ? identify_text::kNotChargedNote : identify_text::kRefundPendingNote,
                       body, QStringLiteral("identifyConfirmNote"), QStringLiteral("muted")));
    DialogContent content{.title = result.identified ? identify_text::kConfirmTitle
                                                     : identify_text::kPossibleMatch,
                          .body = body};
    // The true or false in each button is the dialog's answer, which confirmIdentification() reads
    // back.
    content.buttons.push_back(
        {identify_text::kReject, QStringLiteral("identifyReject"), false, DialogButton::Kind::Outlined});
    content.buttons.push_back(
        {identify_text::kAccept, QStringLiteral("identifyAccept"), true, DialogButton::Kind::Filled});
    // Counts from 0, so this is the accept button.
    content.defaultButton = 1;
    // A stray click beside the dialog must not count as an answer to the match.
    content.dismissOnTapOutside = false;
    return content;
}

// The fields belong to the dialog's body and go with it. These pointers then turn null instead of
// dangling.
struct AskFields {
    QPointer<QLineEdit> brand;
    QPointer<QLineEdit> model;
};

// Builds the question and also fills the caller's fields, which is how askWhatItWas() later finds
// the two inputs.
DialogContent askContent(QWidget* context, AskFields& fields) {
    auto* body = new QWidget(context);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    // The label is shown as a placeholder, which vanishes once text is typed; the accessible name
    // keeps it available to screen readers.
    const auto field = [body, column](const QString& key, const QString& label) {
        auto* edit = new QLineEdit(body);
        edit->setObjectName(key);
        edit->setPlaceholderText(label);
        edit->setAccessibleName(label);
        column->addWidget(edit);
        return edit;
    };
    fields.brand = field(QStringLiteral("identifyBrand"), identify_text::kBrand);
    fields.model = field(QStringLiteral("identifyModel"), identify_text::kModel);
    DialogContent content{
        .title = identify_text::kAskTitle, .message = identify_text::kAskText, .body = body};
    content.buttons.push_back(
        {identify_text::kSkip, QStringLiteral("identifySkip"), false, DialogButton::Kind::Text});
    content.buttons.push_back(
        {identify_text::kSave, QStringLiteral("identifySave"), true, DialogButton::Kind::Filled});
    content.defaultButton = 1;
    return content;
}

} // namespace

// True only for an explicit accept: a dialog closed without an answer counts as a refusal. The
// result is taken by value because the task can outlast its caller's copy.
QCoro::Task<bool> confirmIdentification(QWidget* context, ProviderContainer* container,
                                        IdentifyResult result) {
    const ModalResult answer = co_await showDadavDialog(context, confirmContent(context, container, result));
    co_return answer && answer->toBool();
}

// Skipping, closing the dialog and failing to open it all give default names, so the caller need
// not tell these cases apart.
QCoro::Task<IdentifyController::Names> askWhatItWas(QWidget* context) {
    AskFields fields;
    DialogContent content = askContent(context, fields);
    // The texts are read as the dialog finishes, while its fields still exist.
    auto typed = std::make_shared<IdentifyController::Names>();
    // The fields are copied into the callback, so this must come after askContent() has filled
    // them. The names are shared, since the callback writes them and the coroutine returns them.
    DadavDialog* dialog =
        DadavDialog::open(context, std::move(content), [fields, typed](const ModalResult& r) {
            if (!r || !r->toBool())
                return;
            // Trimmed, so an entry of blanks counts as empty.
            typed->brand = fields.brand ? fields.brand->text().trimmed() : QString();
            typed->model = fields.model ? fields.model->text().trimmed() : QString();
        });
    if (!dialog)
        co_return IdentifyController::Names{};
    // Holds its own copy of the future, so the wait does not touch the dialog again after this
    // line.
    const SharedFuture<ModalResult> done = dialog->result();
    (void)co_await done;
    co_return *typed;
}

// The order matters: the services are completed and the photo decoded before both arguments are
// moved into the controller, the widgets are then built from the controller's options, and
// render() comes last.
IdentifyScreen::IdentifyScreen(ProviderContainer* container, IdentifyController::Services services,
                               IdentifyController::Options options, std::function<void()> close,
                               QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_close(std::move(close)) {
    setObjectName(QStringLiteral("identifyScreen"));
    // The services and callbacks below can be called late, so they go through this pointer, which
    // turns null when the screen is destroyed.
    QPointer<IdentifyScreen> self(this);
    // A service the caller has set is kept; the defaults here and below fill gaps only. Without a
    // container, or with an empty capture function, taking a photo stays unset.
    if (!services.takePhoto && container) {
        IdentifyPhotoCapture capture = readOr(*container, desktopIdentifyPhotoCaptureProvider, {});
        if (capture)
            services.takePhoto = [self, capture]() -> QCoro::Task<std::optional<QByteArray>> {
                return capture(self.data());
            };
    }
    if (!services.confirmResult)
        services.confirmResult = [self, container](IdentifyResult result) {
            return confirmIdentification(self.data(), container, std::move(result));
        };
    if (!services.askWhatItWas)
        services.askWhatItWas = [self] { return askWhatItWas(self.data()); };
    if (!services.isOnline && container) {
        ProviderContainer* c = container;
        // Asked at each call, so it gives the current state. If the provider cannot be read, the
        // page counts as online.
        services.isOnline = [c] { return readOr(*c, isOnlineProvider, true); };
    }
    // Decoded for display only. The controller still gets the original bytes, because the options
    // are moved after this.
    if (options.photo)
        m_photo = decodePhoto(*options.photo, kPhotoDecodeWidth);
    m_controller = new IdentifyController(std::move(services), std::move(options), this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // In pick mode the page has no app bar and so no close button of its own.
    if (!m_controller->options().pickMode) {
        auto* closeButton = appBarCloseButton(QStringLiteral("identifyClose"), this, [self] {
            if (self && self->m_close)
                self->m_close();
        });
        closeButton->setToolTip(QStringLiteral("Close"));
        page->addWidget(new FrostedAppBar(
            identify_text::kTitle, {.automaticallyImplyLeading = false, .leading = closeButton}, this));
    }

    auto* body = new QWidget(this);
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                              theme::spacing::xxl);
    auto* columnHost = new QWidget(body);
    columnHost->setMaximumWidth(kColumnWidth);
    outer->addWidget(columnHost);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    page->addWidget(body, 1);

    // A given photo takes the spare height. Without one, a large icon sits between two stretches
    // that keep it centred, and render() updates the icon only if it was made.
    if (m_controller->options().photo) {
        m_photoView = new PhotoView(m_photo, columnHost);
        m_photoView->setObjectName(QStringLiteral("identifyPhoto"));
        m_photoView->setAccessibleName(QStringLiteral("Photo to identify"));
        column->addWidget(m_photoView, 1);
    } else {
        column->addStretch(1);
        m_icon = new QLabel(columnHost);
        m_icon->setObjectName(QStringLiteral("identifyIcon"));
        m_icon->setAlignment(Qt::AlignCenter);
        m_icon->setMinimumHeight(kIconSize + theme::spacing::xxl);
        column->addWidget(m_icon);
        column->addStretch(1);
    }
    m_status = plainLabel(QString(), columnHost, QStringLiteral("identifyStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setFont(theme::uiFont(16, QFont::Medium));
    column->addWidget(m_status);
    m_error = plainLabel(QString(), columnHost, QStringLiteral("identifyError"), QStringLiteral("error"));
    m_error->setAlignment(Qt::AlignCenter);
    column->addWidget(m_error);

    // Grouped in one widget so that render() can hide every online action at once and offer manual
    // entry instead.
    m_onlineActions = new QWidget(columnHost);
    auto* actions = new QVBoxLayout(m_onlineActions);
    actions->setContentsMargins(0, theme::spacing::md, 0, 0);
    actions->setSpacing(theme::spacing::sm);
    m_costNote = mutedNote(identify_text::kCostNote, m_onlineActions, QStringLiteral("identifyCostNote"));
    m_costNote->setAlignment(Qt::AlignCenter);
    actions->addWidget(m_costNote);
    // This button exists only when a photo was handed in. Its presence then turns the camera
    // button below into an outlined, secondary one.
    if (m_controller->options().photo) {
        m_identifyThis = vaultPageButton(QStringLiteral("identifyThisPhoto"),
                                         identify_text::kIdentifyThisPhoto, QString(), m_onlineActions);
        connect(m_identifyThis, &QPushButton::clicked, this, [this] {
            runDetached(m_controller->identifyGivenPhoto(), QStringLiteral("identify photo"));
        });
        actions->addWidget(m_identifyThis);
    }
    m_takePhoto = vaultPageButton(QStringLiteral("identifyTakePhoto"), identify_text::kTakePhoto,
                                  m_identifyThis ? QStringLiteral("outlined") : QString(), m_onlineActions);
    connect(m_takePhoto, &QPushButton::clicked, this, [this] {
        runDetached(m_controller->pick(IdentifySource::Camera), QStringLiteral("identify camera"));
    });
    actions->addWidget(m_takePhoto);
    m_chooseFile = vaultPageButton(QStringLiteral("identifyChooseFile"), identify_text::kChooseFile,
                                   QStringLiteral("outlined"), m_onlineActions);
    m_chooseFile->setIcon(makeIcon(Icon::Image, theme::color(theme::Role::Accent), 20));
    connect(m_chooseFile, &QPushButton::clicked, this, [this] {
        runDetached(m_controller->pick(IdentifySource::PhotoFile), QStringLiteral("identify photo file"));
    });
    actions->addWidget(m_chooseFile);
    column->addWidget(m_onlineActions);

    m_enterManually = vaultPageButton(QStringLiteral("identifyEnterManually"), identify_text::kEnterManually,
                                      QString(), columnHost);
    connect(m_enterManually, &QPushButton::clicked, this, [this] { m_controller->enterManually(); });
    column->addWidget(m_enterManually);

    connect(m_controller, &IdentifyController::changed, this, &IdentifyScreen::render);
    connect(m_controller, &IdentifyController::snackBar, this, [this](const QString& text) {
        showSnackBar(this, {.text = text, .duration = std::chrono::seconds(4)});
    });
    if (container) {
        try { // a window without connectivity stays online
            // The values are ignored because render() asks the controller for the online state
            // itself.
            container->listen(this, isOnlineProvider, [self](const auto&, const auto&) {
                if (self)
                    self->render();
            });
        } catch (const std::exception&) {
        }
    }
    render();
}

void IdentifyScreen::render() {
    const bool online = m_controller->online();
    const bool busy = m_controller->busy();
    if (m_icon) {
        // Being offline outranks being busy, so a task still running when the connection drops
        // shows the cloud icon. The accessible name below follows the same order.
        const Icon icon = !online ? Icon::CloudOff : busy ? Icon::Hourglass : Icon::Camera;
        m_icon->setPixmap(iconPixmap(icon,
                                     theme::color(online ? theme::Role::Accent : theme::Role::MutedText),
                                     kIconSize, devicePixelRatioF()));
        m_icon->setAccessibleName(!online ? QStringLiteral("Offline")
                                  : busy  ? QStringLiteral("Working")
                                          : QStringLiteral("Camera"));
    }
    m_status->setText(m_controller->statusLine());
    const auto& error = m_controller->errorText();
    m_error->setText(error.value_or(QString()));
    // An error stays hidden while offline. Its text is kept up to date, so it shows again once the
    // connection is back.
    m_error->setVisible(online && error.has_value());
    m_onlineActions->setVisible(online);
    m_enterManually->setVisible(!online);
    if (m_identifyThis) {
        m_identifyThis->setText(busy ? identify_text::kIdentifying : identify_text::kIdentifyThisPhoto);
        m_identifyThis->setEnabled(!busy);
    }
    // The icon colour follows the button's style: accent on the outlined button, background colour
    // on the filled one used when no photo was given.
    m_takePhoto->setIcon(
        makeIcon(busy ? Icon::Hourglass : Icon::Camera,
                 theme::color(m_identifyThis ? theme::Role::Accent : theme::Role::Background), 20));
    m_takePhoto->setEnabled(!busy);
    m_chooseFile->setEnabled(!busy);
}

} // namespace dadav
