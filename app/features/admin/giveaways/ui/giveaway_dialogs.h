// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two forms the giveaway management screen opens as staff dialogs: the generic fields form
// behind "Mark shipped", "Record winner claim", "Record mail entry" and "Actual prize cost", and the
// giveaway editor. Both run the callbacks the screen passes in and keep their dialog open, with the
// failure's text, when one fails; neither can be dismissed while it is busy.

#include "core/time/timestamp.h"
#include "features/admin/giveaways/admin_giveaway_card.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dadav {

class DesktopDropZone;
class FileDialogs;

// A button of these screens: its key, its text as accessible name, no default press, a theme variant.
[[nodiscard]] QPushButton* giveawayButton(const QString& text, const QString& key, const QString& variant,
                                          QWidget* parent);

// Keys: "giveawayFieldsTitle", "giveawayField_<key>" (each field), "giveawayFieldRequired_<key>",
// "giveawayAttestation", "giveawayFieldsError", "giveawayFieldsCancel", "giveawayFieldsSave".
class GiveawayFieldsForm final : public QWidget {
public:
    using Submit = std::function<QCoro::Task<void>(AdminFieldValues)>;
    GiveawayFieldsForm(AdminFieldsForm form, Submit onSubmit, QWidget* parent = nullptr);

    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] const AdminFieldValues& values() const { return m_values; }

private:
    QCoro::Task<void> save();
    void setBusy(bool busy);
    void refreshSave();

    AdminFieldsForm m_form;
    Submit m_onSubmit;
    AdminFieldValues m_values;
    std::map<QString, QLineEdit*> m_edits;
    std::map<QString, QLabel*> m_required;
    QCheckBox* m_attested = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    bool m_busy = false;
};

struct GiveawayEditorConfig {
    // None creates a new giveaway.
    std::optional<AdminGiveaway> giveaway;
    std::function<QCoro::Task<void>(Json body)> onSave;
    // Uploads the image and answers its public address.
    std::function<QCoro::Task<QString>(QByteArray bytes)> onUpload;
    std::shared_ptr<FileDialogs> fileDialogs;
    // "Now" for a new giveaway's start.
    Timestamp now;
};

// Keys: "giveawayEditorTitle", "giveawayEditor_<key>" (title, prize, prize_value_usd, image_url),
// "giveawayEditorRequired_<key>", "giveawayChooseImage" inside the drop zone "giveawayImageDrop",
// "giveawayEditorStarts", "giveawayEditorEnds", "giveawayEditorError", "giveawayEditorCancel",
// "giveawayEditorSave".
class GiveawayEditorForm final : public QWidget {
public:
    GiveawayEditorForm(GiveawayEditorConfig config, QWidget* parent = nullptr);

    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] const AdminGiveawayDraft& draft() const { return m_draft; }

    QCoro::Task<void> pick(bool start);
    QCoro::Task<void> pickImage();
    QCoro::Task<void> upload(QByteArray bytes);

private:
    QCoro::Task<void> save();
    void setBusy(bool busy);
    void setError(const std::optional<QString>& text);
    void refreshDates();

    GiveawayEditorConfig m_config;
    AdminGiveawayDraft m_draft;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_prize = nullptr;
    QLineEdit* m_value = nullptr;
    QLineEdit* m_image = nullptr;
    QLabel* m_titleRequired = nullptr;
    QLabel* m_prizeRequired = nullptr;
    QPushButton* m_choose = nullptr;
    DesktopDropZone* m_drop = nullptr;
    QPushButton* m_starts = nullptr;
    QPushButton* m_ends = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    bool m_busy = false;
};

} // namespace dadav
