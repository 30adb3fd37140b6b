// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/tutorials/ui/tutorial_player_screen.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;
class QVBoxLayout;

namespace dadav {

class Chip;
class ProviderContainer;
class TutorialCardsModel;
class TutorialCatalog;

// "Tutorials" ("/profile/tutorials"): the maker's tutorial library, searched and narrowed by device
// and topic, each video played in the app (on top of this screen) or opened on YouTube. The
// catalogue is fetched anew each time the screen opens.
class TutorialsScreen final : public QWidget {
public:
    struct Services {
        // Leaves the screen (back to the previous page, else "/profile").
        std::function<void()> back;
        // Opens the support page on top of this one.
        std::function<void()> suggest;
        UrlOpener opener;
        // The player's web views and lifecycle; the site and embed origin are the configuration's.
        TutorialPlayerScreen::Services player;
        // The pictures: the thumbnails and the header artwork.
        CoverFetch images;
    };
    TutorialsScreen(ProviderContainer& container, Services services, QWidget* parent = nullptr);

    // The player in view, or none.
    [[nodiscard]] TutorialPlayerScreen* player() const { return m_player; }

private:
    void render();
    QWidget* failurePanel(QWidget* parent);
    QWidget* libraryPage(const TutorialCatalog& catalog, QWidget* parent);
    void refilter();
    void setPlatform(const QString& key);
    void setCategory(const QString& key);
    void showAll();
    void play(int row);
    void closePlayer();

    ProviderContainer& m_container;
    Services m_services;
    QStackedLayout* m_pages = nullptr;
    QWidget* m_library = nullptr;
    QVBoxLayout* m_libraryColumn = nullptr;
    QPointer<QWidget> m_content;
    QPointer<TutorialPlayerScreen> m_player;
    KnifeThumbnails* m_thumbnails = nullptr;
    TutorialCardsModel* m_cards = nullptr;
    // The parts of the library page that follow the filter.
    QPointer<QLineEdit> m_search;
    QPointer<QLabel> m_count;
    QPointer<QListView> m_list;
    QPointer<QWidget> m_emptyFooter;
    std::vector<Chip*> m_platformChips;
    std::vector<std::pair<QString, Chip*>> m_categoryChips;
    QString m_platform = QStringLiteral("all");
    QString m_category = QStringLiteral("all");
    std::optional<TutorialCatalog> m_catalog;
};

} // namespace dadav
