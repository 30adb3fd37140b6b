// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shows/show_picker_controller.h"
#include "features/shows/shows_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

inline const QString kListingNameRequired = QStringLiteral("Display name is required.");
inline const QString kListingLinkInvalid = QStringLiteral("Enter a valid http or https link.");
inline const QString kListingShowMissing = QStringLiteral("Choose a show first.");

// The exhibitor's four texts as typed.
struct ListingFields {
    QString displayName;
    QString boothNumber;
    QString details;
    QString link;
};

// Where the editor goes when it leaves: back one page, to a location, or a location in its place.
struct ListingEditorExit {
    enum class Kind { Pop, Go, Replace };
    Kind kind = Kind::Go;
    QString location;

    friend bool operator==(const ListingEditorExit&, const ListingEditorExit&) = default;
};

// The close icon: the directory for a removed show; else back; else the listing's show, the show
// the route named, or the directory. An id that cannot be one path segment leads to the directory.
[[nodiscard]] ListingEditorExit listingEditorCloseExit(bool showRemoved, bool canPop,
                                                       const std::optional<QString>& listingShowId,
                                                       const std::optional<QString>& routeShowId);
// After a save: the directory for a removed show; back after an edit; a new listing's show page in
// the editor's place; else that page. None when the id cannot be one path segment.
[[nodiscard]] std::optional<ListingEditorExit> listingEditorSavedExit(bool showRemoved, bool editing,
                                                                      bool canPop, const QString& showId);
// After a delete: the directory for a removed show; else back; else the show page.
[[nodiscard]] std::optional<ListingEditorExit> listingEditorDeletedExit(bool showRemoved, bool canPop,
                                                                        const QString& showId);
// The trimmed link, none when empty; FormatError kListingLinkInvalid unless it is an http or https
// address with a host.
[[nodiscard]] std::optional<QString> validatedListingLink(const QString& text);

// What the summary panel says about the show the listing is for.
struct ListingShowSummary {
    QString name;
    std::optional<QString> location;
    std::optional<QString> dates;
    bool canChange = false;
};

using ListingDeleteConfirm = std::function<QCoro::Task<bool>()>;

// The listing editor: a new listing at a show (named by the route, picked, or added with it) or the
// member's own listing edited or deleted. The screen owns it: once it is gone, late answers change
// nothing on screen. `canPop` tells whether the router has a page beneath.
class ShowListingEditor final : public QObject {
    Q_OBJECT
public:
    ShowListingEditor(ProviderContainer& container, std::optional<QString> showId,
                      std::optional<QString> listingId, std::function<bool()> canPop,
                      QObject* parent = nullptr);

    [[nodiscard]] bool editing() const { return m_listingId.has_value(); }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool showRemoved() const { return m_showRemoved; }
    [[nodiscard]] bool loadFailed() const { return m_loadFailed; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const std::optional<Show>& chosenShow() const { return m_chosen; }
    [[nodiscard]] const std::optional<ShowDraft>& draft() const { return m_draft; }
    [[nodiscard]] const std::optional<ExhibitorListing>& listing() const { return m_listing; }
    // The form shows once a show is chosen or drafted, for a removed show, and whenever editing;
    // otherwise the picker.
    [[nodiscard]] bool showsForm() const;
    [[nodiscard]] bool canSave() const { return !m_busy && (!editing() || m_listing.has_value()); }
    [[nodiscard]] ListingShowSummary summary() const;
    [[nodiscard]] ListingEditorExit closeExit() const;

    // Editing: the listing, then its show; new with a show id: that show; else nothing.
    QCoro::Task<void> start();
    void select(const ShowPickerSelection& selection);
    // Back to the picker (a plain new listing only).
    void change();
    // A new show is added first when there is only a draft; once it is in the directory it is the
    // chosen show, so a second try after a failed listing adds only the listing.
    QCoro::Task<void> save(ListingFields fields);
    QCoro::Task<void> remove(ListingDeleteConfirm confirm);

Q_SIGNALS:
    void changed();
    void filled(const ListingFields& fields);
    void leave(const ListingEditorExit& exit);

private:
    QCoro::Task<void> loadShow();
    QCoro::Task<void> loadListing();
    void refresh(const QString& showId);

    ProviderContainer& m_container;
    std::optional<QString> m_showId;
    std::optional<QString> m_listingId;
    std::function<bool()> m_canPop;
    std::optional<Show> m_chosen;
    std::optional<ShowDraft> m_draft;
    std::optional<ExhibitorListing> m_listing;
    bool m_loading = false;
    bool m_busy = false;
    bool m_showRemoved = false;
    bool m_loadFailed = false;
    std::optional<QString> m_error;
};

} // namespace dadav
