// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The wanted-item form without its widgets: the texts, the category, the cover and the SPECS rows' values,
// seeded from a draft or from the stored item, collected into a write and saved straight to the
// backend (nothing is queued). An edited item whose read failed is never written: its form holds
// blanks that would overwrite the stored fields.

#include "core/json/json.h"
#include "data/wishlist_item.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class Haptics;
class WishlistRepository;

// The category chips, in their order.
inline constexpr std::array<QStringView, 8> kWishlistEditorCategories = {
    u"knife", u"pen", u"zippo", u"flashlight", u"coin", u"watch", u"multitool", u"other"};

struct WishlistEditorTexts {
    QString brand;
    QString model;
    QString variant;
    QString steel;
    QString bladeShape;
    QString grind;
    QString bladeLength; // inches
    QString lockType;
    QString material;
    QString target;
    QString retail;
    QString notes;
};

// The upload's file type from a picked file's name: "png" for a name ending in ".png" in any case,
// else "jpg".
[[nodiscard]] QString wishlistPhotoExtension(const QString& fileName);

class WishlistItemEditorController final : public QObject {
    Q_OBJECT
public:
    static inline const QString kAlertTargetFailed = QStringLiteral(
        "Your changes were saved, but the price-alert target was not updated. Reopen this item to try that "
        "part again.");

    // `listsChanged` refreshes the list's items and the lists after a write.
    WishlistItemEditorController(QString listId, std::optional<QString> itemId,
                                 std::shared_ptr<WishlistRepository> repository,
                                 std::shared_ptr<Haptics> haptics, std::function<void()> listsChanged,
                                 QObject* parent = nullptr);

    [[nodiscard]] bool editing() const { return m_itemId.has_value(); }
    [[nodiscard]] const QString& listId() const { return m_listId; }
    [[nodiscard]] const std::optional<QString>& itemId() const { return m_itemId; }

    // The state the form shows; widgets write the texts and spec values directly.
    WishlistEditorTexts texts;
    QString category = QStringLiteral("knife");
    std::optional<QString> coverUrl;
    Json specValues = Json::object();
    [[nodiscard]] const WishlistItem& base() const { return m_base; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    // Whether the edited item's read failed: the error line then offers Retry.
    [[nodiscard]] bool loadFailed() const { return editing() && !m_seededFromStored && !m_loading; }
    // Save, the photo box and Remove: never while busy, and for an edit only once the stored item
    // filled the form.
    [[nodiscard]] bool canWrite() const {
        return !m_saving && !m_loading && (!editing() || m_seededFromStored);
    }

    // The text of a spec key, made empty on first use.
    QString& specText(const QString& key);
    [[nodiscard]] QString specTextOf(const QString& key) const { return m_specTexts.value(key); }

    void seed(const WishlistItem& item);
    // A catalogue hit (`overwrite`) or an imported page fills the form: each text the draft has,
    // over the member's own only with `overwrite`; the hidden fields and the source link go to the
    // base item; the cover only when there is none yet. The draft's category, target, notes and
    // specs stay out. A draft of the wrong shape throws JsonFormatError.
    void applyDraft(const Json& draft, bool overwrite = false);
    // Whether a draft brings a product photo ("cover_image_url" a non-empty text).
    [[nodiscard]] static bool draftHasCover(const Json& draft);
    void hydrateSpecs(const Json& specs);
    // Reads the edited item (offline copy allowed) and seeds the form from it.
    QCoro::Task<void> load();

    // A price or length: none for blank, unparsable or negative text.
    [[nodiscard]] static std::optional<double> num(const QString& text);
    [[nodiscard]] Json cleanedSpecs() const;
    [[nodiscard]] WishlistItem collect() const;

    // True when the screen is to go to "/wishlist".
    QCoro::Task<bool> save();
    // Removing the edited item (after the member confirmed). True when the screen is to leave.
    QCoro::Task<bool> remove();

    // The photo upload holds the saving flag; `upload` stores the bytes and answers the public URL.
    void setUploading(bool uploading);
    void setCover(const QString& url);

    void setCategory(const QString& key);

Q_SIGNALS:
    void changed();

private:
    void errorHaptic();
    void setError(std::optional<QString> error);

    QString m_listId;
    std::optional<QString> m_itemId;
    std::shared_ptr<WishlistRepository> m_repository;
    std::shared_ptr<Haptics> m_haptics;
    std::function<void()> m_listsChanged;
    WishlistItem m_base;
    std::optional<double> m_loadedTarget;
    QHash<QString, QString> m_specTexts;
    bool m_loading = false;
    bool m_saving = false;
    bool m_seededFromStored = false;
    std::optional<QString> m_error;
};

} // namespace dadav
