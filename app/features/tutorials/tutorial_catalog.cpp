// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/tutorials/tutorial_catalog.h"

#include "features/tutorials/tutorial_hosts.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace dadav {

namespace {

// Reads the tutorial catalog from JSON and answers searches over it. fromJson is all or nothing:
// the first bad part throws a TutorialCatalogError and no partial catalog gets out. Categories
// have to be read before videos, because each video is checked against them. The search texts come
// last, one for each video at the same index, and filter depends on that pairing.
const char* const kInvalidCatalog = "Invalid tutorial catalog";
const char* const kInvalidCategory = "Invalid tutorial category";
const char* const kInvalidVideo = "Invalid tutorial video";
const char* const kInvalidArtwork = "Invalid tutorial artwork";

// A text member of `object`, or none when it is absent or not a text.
std::optional<QString> catalogText(const Json& object, const char* key) {
    const auto found = object.find(key);
    // Other JSON types are refused, not converted: a title of 5 counts as missing, the same as no
    // title.
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

bool isVideoIdText(const QString& id) {
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    return rule.match(id).hasMatch();
}

// Lowercased because filter lowercases the query. The spaces keep the end of one field from
// joining the start of the next into a false match. Category and video id are not part of the
// text.
QString searchable(const TutorialVideo& video) {
    return (video.title() + u' ' + video.description() + u' ' + video.platformLabel()).toLower();
}

} // namespace

TutorialVideo::TutorialVideo(QString videoId, QString title, QString description, QString platform,
                             QString category)
    : m_videoId(std::move(videoId))
    , m_title(std::move(title))
    , m_description(std::move(description))
    , m_platform(std::move(platform))
    , m_category(std::move(category)) {}

// The label is also what a search sees: an "iphone" video is found by "phone", but not by "iphone"
// unless its title or description says so.
QString TutorialVideo::platformLabel() const {
    return m_platform == u"iphone" ? QStringLiteral("Phone") : QStringLiteral("Web");
}

QUrl TutorialVideo::youtubeUri() const {
    QUrl url = tutorialWatchSite();
    url.setPath(QStringLiteral("/watch"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), m_videoId);
    url.setQuery(query);
    return url;
}

// Throws on bad input; the message tells which part was at fault: catalog, category, video or
// artwork.
TutorialCatalog TutorialCatalog::fromJson(const Json& object) {
    // Gives null both for a missing key and for a top level that is no object, so one set of null
    // checks below covers both. The pointer leads into object and is not a copy.
    const auto member = [&object](const char* key) -> const Json* {
        if (!object.is_object())
            return nullptr;
        const auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    };
    const Json* version = member("version");
    const Json* videos = member("videos");
    const Json* categories = member("categories");
    // The type test must precede get<double>, which would throw the JSON library's own error on a
    // text. Compared as a double, 1 and 1.0 both pass, while "1" does not.
    if (!version || !version->is_number() || version->get<double>() != 1.0 || !videos ||
        !videos->is_array() || !categories || !categories->is_array())
        throw TutorialCatalogError(kInvalidCatalog);

    TutorialCatalog catalog;
    for (const Json& category : *categories) {
        const std::optional<QString> id = category.is_object() ? catalogText(category, "id") : std::nullopt;
        const std::optional<QString> label =
            category.is_object() ? catalogText(category, "label") : std::nullopt;
        if (!id || !label)
            throw TutorialCatalogError(kInvalidCategory);
        // A repeated id keeps its place and takes the later label.
        const auto same = std::find_if(catalog.m_categories.begin(), catalog.m_categories.end(),
                                       [&id](const auto& entry) { return entry.first == *id; });
        if (same == catalog.m_categories.end())
            catalog.m_categories.emplace_back(*id, *label);
        else
            same->second = *label;
    }

    QSet<QString> seen;
    catalog.m_videos.reserve(videos->size());
    for (const Json& video : *videos) {
        // The entry's own id must be there as a text, though it is not kept; videos are told apart
        // by videoId.
        if (!video.is_object() || !catalogText(video, "id"))
            throw TutorialCatalogError(kInvalidVideo);
        const std::optional<QString> videoId = catalogText(video, "videoId");
        const std::optional<QString> title = catalogText(video, "title");
        const std::optional<QString> description = catalogText(video, "description");
        const std::optional<QString> platform = catalogText(video, "platform");
        const std::optional<QString> category = catalogText(video, "category");
        // The presence tests come first because the later ones dereference the optionals. Unlike a
        // repeated category, a repeated videoId is an error.
        if (!videoId || !title || !description || !platform || !category || !isVideoIdText(*videoId) ||
            (*platform != u"web" && *platform != u"iphone") || !catalog.hasCategory(*category) ||
            seen.contains(*videoId))
            throw TutorialCatalogError(kInvalidVideo);
        seen.insert(*videoId);
        catalog.m_videos.emplace_back(*videoId, *title, *description, *platform, *category);
    }

    const std::optional<QString> artwork = catalogText(object, "artwork");
    // The leading slash counts: "/tutorials/a.png" passes, while "tutorials/a.png" or a full web
    // address is refused.
    if (!artwork || !artwork->startsWith(u"/tutorials/"))
        throw TutorialCatalogError(kInvalidArtwork);
    catalog.m_artwork = *artwork;
    // Built once here so that filter need not join and lowercase texts on every search. Videos
    // added or reordered after this point would no longer line up with their texts.
    catalog.m_haystacks.reserve(catalog.m_videos.size());
    for (const TutorialVideo& video : catalog.m_videos)
        catalog.m_haystacks.push_back(searchable(video));
    return catalog;
}

bool TutorialCatalog::hasCategory(const QString& id) const {
    return std::any_of(m_categories.begin(), m_categories.end(),
                       [&id](const auto& entry) { return entry.first == id; });
}

// An unknown id gives a null QString, not an error.
QString TutorialCatalog::categoryLabel(const QString& id) const {
    for (const auto& [key, label] : m_categories)
        if (key == id)
            return label;
    return QString();
}

// Returns copies in catalog order. Every term must occur somewhere in the text, in any order and
// also inside a word: "  Sharpen  PHONE " becomes "sharpen" and "phone", and both are required. A
// blank query leaves no terms, which every video satisfies, so only platform and category then
// narrow the list.
std::vector<TutorialVideo> TutorialCatalog::filter(const QString& query, const QString& platform,
                                                   const QString& category) const {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList terms = query.toLower().trimmed().split(blanks, Qt::SkipEmptyParts);
    const bool anyPlatform = platform == u"all";
    const bool anyCategory = category == u"all";
    std::vector<TutorialVideo> matching;
    for (std::size_t i = 0; i < m_videos.size(); ++i) {
        const TutorialVideo& video = m_videos[i];
        // "all" switches a test off; any other value must match exactly, so an unknown platform or
        // category gives an empty list.
        if ((!anyPlatform && video.platform() != platform) || (!anyCategory && video.category() != category))
            continue;
        const QString& haystack = m_haystacks[i];
        if (std::all_of(terms.begin(), terms.end(),
                        [&haystack](const QString& term) { return haystack.contains(term); }))
            matching.push_back(video);
    }
    return matching;
}

} // namespace dadav
