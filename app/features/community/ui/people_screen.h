// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/social/social_records.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <vector>

class QLineEdit;
class QListView;
class QStackedWidget;
class QVBoxLayout;

namespace dadav {

class AvatarPictures;
class PeopleSearch;
class ProviderContainer;
class ProviderSubscription;

inline const QString kPeopleSearchFailed = QStringLiteral("Couldn’t search people. Please try again.");
inline const QString kPeopleNoMatch = QStringLiteral(
    "No public profiles match. Check the username or try a name. Private profiles won’t appear.");

// The answered profiles that have a handle, in the order answered.
[[nodiscard]] std::vector<PublicProfile> profilesWithHandles(const std::vector<PublicProfile>& answered);

// One row per found profile; `HandleRole` gives the handle the row opens.
class PeopleModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { HandleRole = Qt::UserRole + 1, NameRole, AvatarRole };
    using QAbstractListModel::QAbstractListModel;

    void setProfiles(std::vector<PublicProfile> profiles);
    [[nodiscard]] const PublicProfile& profileAt(int row) const { return m_profiles[size_t(row)]; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<PublicProfile> m_profiles;
};

// A painted tile: the circular avatar (or the initial), the name, "@handle" and a chevron.
class PeopleDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kAvatar = 40;
    PeopleDelegate(AvatarPictures& avatars, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    AvatarPictures& m_avatars;
};

// "/community/people": finds public members by handle or name and opens their page. Keys:
// "peopleSearchField", "peopleSearchGo", "peopleManageVisibility", "peopleSearching", "peopleOpening",
// "peopleBrowse", "peopleLoading", "peopleError", "peopleEmpty", "peopleList".
class PeopleScreen final : public QWidget {
    Q_OBJECT
public:
    explicit PeopleScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~PeopleScreen() override;

    [[nodiscard]] PeopleModel& model() const { return *m_model; }
    [[nodiscard]] PeopleSearch& search() const { return *m_search; }
    void open(int row);

private:
    void follow();
    void render();

    ProviderContainer& m_container;
    PeopleSearch* m_search = nullptr;
    QLineEdit* m_field = nullptr;
    QStackedWidget* m_pages = nullptr;
    QVBoxLayout* m_errorHost = nullptr;
    QPointer<QWidget> m_error;
    PeopleModel* m_model = nullptr;
    QListView* m_list = nullptr;
    AvatarPictures* m_avatars = nullptr;
    QPointer<ProviderSubscription> m_watch;
    QString m_watched;
};

} // namespace dadav
