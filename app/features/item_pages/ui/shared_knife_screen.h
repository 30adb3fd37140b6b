// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace dadav {

class Haptics;
class ProviderContainer;

inline const QString kSharedLoadFailure = QStringLiteral("Couldn't load this shared knife.");
inline const QString kSharedGone = QStringLiteral("This shared knife isn't available anymore.");
inline const QString kSharedNoWishlists = QStringLiteral("Create a wishlist first in the Wishlist tab.");

struct SharedKnifeOptions {
    // Replace the location; the router's by default.
    std::function<void(const QString& location)> go;
    // The back arrow: pop when the router can, else the collection.
    std::function<void()> back;
};

// The read-only page of an item another member shared by link ("/k/<token>"), open signed out too:
// the owner, the item, one share-safe photo, its value, specifications, the public ratings and
// journal entries, and an add bar copying the specifications to the viewer's vault or a wishlist.
// Key: "sharedKnifeScreen".
class SharedKnifeScreen final : public QWidget {
    Q_OBJECT
public:
    SharedKnifeScreen(ProviderContainer& container, QString token, SharedKnifeOptions options = {},
                      QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    QWidget* buildBody(const struct SharedKnifeContent& content);
    QWidget* buildAddBar(QWidget* parent);
    void renderAddBar();
    // Whether an add may start now; a member who is signed out is sent to sign in instead.
    [[nodiscard]] bool startsAdding();
    QCoro::Task<void> addToVault();
    QCoro::Task<void> addToWishlist();
    // The end of an add, whether or not the screen is still open: a failure buzzes and is shown; a
    // success taps, `refresh`es what the add changed and marks the item as added to `place`.
    static QCoro::Task<void> finishAdding(QPointer<SharedKnifeScreen> self, std::shared_ptr<Haptics> haptics,
                                          std::exception_ptr failure, std::function<void()> refresh,
                                          QString place);
    void go(const QString& location);
    [[nodiscard]] bool signedIn() const;
    void setBusy(bool busy);

    ProviderContainer& m_container;
    QString m_token;
    SharedKnifeOptions m_options;
    std::shared_ptr<Haptics> m_haptics;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_appBar = nullptr;
    QPointer<QWidget> m_content;
    int m_shownState = -1;
    QWidget* m_addBar = nullptr;
    QPushButton* m_addVault = nullptr;
    QPushButton* m_addWishlist = nullptr;
    QWidget* m_added = nullptr;
    QLabel* m_addedText = nullptr;
    bool m_busy = false;
    std::optional<QString> m_addedTo;
};

} // namespace dadav
