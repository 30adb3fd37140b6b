// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

#include <optional>

class QPainter;
class QString;

namespace dadav {

// The icons of the app's screens and shared widgets, in one set that takes any colour and size, each
// an SVG of assets/icons drawn through paintTintedSvg: our line icons (line/, strokes on a 24-unit
// grid) and glyphs of the Material icon set (material/).
enum class Icon {
    ChevronRight,
    OpenInNew,
    Close,
    ArrowBack,
    Refresh,
    Check,
    Error,         // a circle with an exclamation mark
    CloudOff,      // a cloud crossed out: no connection
    BrokenImage,   // a picture frame torn across
    Mail,          // an envelope
    Message,       // a speech bubble: a text message
    DesktopWindow, // a monitor showing a window
    Login,         // an arrow entering a door
    SystemUpdate,  // a downward arrow into a tray
    Clock,         // a clock face: something waits
    Search,        // a magnifying glass
    Link,          // two chain links
    // Material icons, by their icon names (filled unless "Outlined").
    ContentCut,
    EditOutlined,
    LocalFireDepartmentOutlined,
    FlashlightOnOutlined,
    MonetizationOnOutlined,
    WatchOutlined,
    HandymanOutlined,
    AccountBalanceWalletOutlined,
    KeyOutlined,
    ToysOutlined,
    ConstructionOutlined,
    ExploreOutlined,
    MenuBookOutlined,
    CircleOutlined,
    BackpackOutlined,
    CategoryOutlined,
    People,
    CardGiftcard,
    VideoLibrary,
    PeopleAlt,
    QueryStats,
    Token,
    MarkEmailRead,
    Wallet,
    PriceCheck,
    Straighten,
    CompareArrows,
    Image,
    Campaign,
    SupportAgent,
    FlagOutlined,
    Gavel,
    List,
    Email,
    PersonAdd,
    Palette,
    PersonOff,
    AutoAwesome,
    UploadFile,
    // The app lock's line icons.
    LockOutline,  // a closed padlock
    Fingerprint,  // nested arches over a fingertip's ridges
    Camera,       // a camera body and its lens
    Hourglass,    // something is being worked on
    Delete,       // a waste bin
    Bell,         // a bell outline: alerts
    MoreVert,     // three dots in a column: a menu
    ToolCircle,   // a wrench in a circle: care that is due
    Storefront,   // a shop front under an awning: an exhibitor's booth
    Add,          // a plus
    PersonSearch, // a person with a magnifying glass: finding members
    Bolt,         // a lightning bolt: drops
    PlayCircle,   // a play button in a circle: videos
    ManageSearch, // a magnifying glass over lines: a filtered search
    Leaderboard,  // podium bars: rankings
    Trophy,       // a trophy cup: a contest
    ShowChart,    // a rising trend line: market trends
    Event,        // a calendar with a marked day: an event
    Casino,       // a die: a draw
    ViewColumn,   // a board of columns: tiers
    PhotoLibrary, // a stack of photos
    AddAPhoto,    // a camera with a plus: posting a photo
    Public,       // a globe: shown publicly
    Notes,        // a page of written lines: a description
    Inventory,    // an open storage box: a box of items
    QrScanner,    // bars inside a scanner's corners: a code to scan
    Keyboard,     // a keyboard: typing a code
};

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour);
// The icon as a QIcon of `size` logical pixels (sharp at the device pixel ratio), for buttons.
[[nodiscard]] QIcon makeIcon(Icon icon, const QColor& colour, int size);
// `size` logical pixels square at `pixelRatio`, for labels and line-edit actions.
[[nodiscard]] QPixmap iconPixmap(Icon icon, const QColor& colour, int size, qreal pixelRatio);

// Draws the SVG resource `svg` into `box`, recoloured with `tint` by a source-in blend (every opaque
// part takes the tint, edges keep their coverage), or in its own colours without one. Rendered once
// per resource, size and tint (QPixmapCache).
void paintTintedSvg(QPainter& painter, const QString& svg, const QRectF& box,
                    const std::optional<QColor>& tint);

} // namespace dadav
