// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>

#include <utility>
#include <vector>

namespace dadav {

// One how-to video of the maker's tutorial library.
class TutorialVideo final {
public:
    TutorialVideo(QString videoId, QString title, QString description, QString platform, QString category);

    [[nodiscard]] const QString& videoId() const { return m_videoId; }
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] const QString& description() const { return m_description; }
    // "web" or "iphone".
    [[nodiscard]] const QString& platform() const { return m_platform; }
    [[nodiscard]] const QString& category() const { return m_category; }
    // "Phone" for "iphone", else "Web".
    [[nodiscard]] QString platformLabel() const;
    // The video's watch page, with `v` as its one query parameter.
    [[nodiscard]] QUrl youtubeUri() const;

    friend bool operator==(const TutorialVideo&, const TutorialVideo&) = default;

private:
    QString m_videoId;
    QString m_title;
    QString m_description;
    QString m_platform;
    QString m_category;
};

// The validated catalogue file: all of it or nothing.
class TutorialCatalog final {
public:
    // Category id and label, in file order.
    using Categories = std::vector<std::pair<QString, QString>>;

    // An empty catalogue (no artwork, no topics, no videos).
    TutorialCatalog() = default;
    // Throws TutorialCatalogError naming the first rule the file breaks.
    [[nodiscard]] static TutorialCatalog fromJson(const Json& object);

    [[nodiscard]] const QString& artwork() const { return m_artwork; }
    [[nodiscard]] const Categories& categories() const { return m_categories; }
    [[nodiscard]] const std::vector<TutorialVideo>& videos() const { return m_videos; }
    // The label of a category id, or an empty text for an unknown one.
    [[nodiscard]] QString categoryLabel(const QString& id) const;

    // The videos whose platform and category match the keys ("all" matches any) and whose title,
    // description and platform label hold every term of `query`, in catalogue order.
    [[nodiscard]] std::vector<TutorialVideo> filter(const QString& query, const QString& platform,
                                                    const QString& category) const;

private:
    [[nodiscard]] bool hasCategory(const QString& id) const;

    QString m_artwork;
    Categories m_categories;
    std::vector<TutorialVideo> m_videos;
    // Each video's lower-cased searchable text, kept so a keystroke only compares.
    std::vector<QString> m_haystacks;
};

// A catalogue file that breaks a rule; the message names which.
class TutorialCatalogError final : public FormatError {
public:
    using FormatError::FormatError;
};

} // namespace dadav
