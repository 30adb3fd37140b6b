// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/widget_test.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <gmock/gmock.h>

namespace dadav::test {
namespace {

using ::testing::HasSubstr;

// A small form: two fields and a default button, in a dialog so that Enter and Escape mean what
// they mean in the app's dialogs.
class FormTest : public WidgetTest {
protected:
    // Builds and shows the form before a test body runs, so the tests can start with their first
    // step. The object names set here are the keys that click(), type(), press() and find() look
    // up. The fields and the button are children of the dialog and are destroyed with it.
    FormTest() {
        auto form = std::make_unique<QDialog>();
        form->setObjectName(QStringLiteral("form"));
        auto* layout = new QVBoxLayout(form.get());
        for (const char* key : {"name", "notes"}) {
            auto* field = new QLineEdit(form.get());
            field->setObjectName(QString::fromLatin1(key));
            layout->addWidget(field);
        }
        auto* save = new QPushButton(QStringLiteral("Save"), form.get());
        save->setObjectName(QStringLiteral("save"));
        save->setDefault(true);
        // The lambda writes to the fixture's `saves`. That member outlives the button, because the
        // root is torn down before the fixture's members.
        QObject::connect(save, &QPushButton::clicked, save, [this] { ++saves; });
        layout->addWidget(save);
        // Hands the dialog to the base, so `form` is empty from here on and later access goes
        // through root() or find().
        show(std::move(form));
    }

    int saves = 0;
};

TEST_F(FormTest, DrivesTheControlsByTheirKeys) {
    click(QStringLiteral("save"));
    EXPECT_EQ(saves, 1);

    type(QStringLiteral("name"), QStringLiteral("Leek"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("name")).text(), QStringLiteral("Leek"));
    // Tab follows the order in which the fields were created, so the focus goes from "name" to
    // "notes".
    press(QStringLiteral("name"), Qt::Key_Tab);
    EXPECT_TRUE(waitFor([this] { return QApplication::focusWidget() == &find(QStringLiteral("notes")); }));
    // Enter in a field presses the dialog's default button; Escape closes the dialog.
    press(QStringLiteral("notes"), Qt::Key_Return);
    EXPECT_EQ(saves, 2);
    press(QStringLiteral("notes"), Qt::Key_Escape);
    // Escape hides the dialog without destroying it, so root() and find() still reach it
    // afterwards.
    EXPECT_TRUE(waitFor([this] { return !root().isVisible(); }));
    EXPECT_EQ(&find<QDialog>(QStringLiteral("form")), &root());
}

TEST_F(FormTest, AStepItCannotTakeFailsTheTestAndSaysWhy) {
    // A second "notes" makes that key ambiguous for the "not unique" case; the root owns it as its
    // parent.
    auto* twin = new QLineEdit(&root());
    twin->setObjectName(QStringLiteral("notes"));
    find<QPushButton>(QStringLiteral("save")).setEnabled(false);
    struct Case {
        const char* name;
        std::function<void()> step;
        const char* says;
    };
    // The order matters: the "hidden" step changes the form for good. Run before "not unique", it
    // would take away the twin's name and leave a single "notes".
    const std::vector<Case> cases = {
        {"absent", [this] { click(QStringLiteral("delete")); }, "no widget named \"delete\""},
        {"not unique", [this] { type(QStringLiteral("notes"), QStringLiteral("x")); },
         "2 widgets named \"notes\""},
        {"another type", [this] { (void)find<QPushButton>(QStringLiteral("name")); },
         "\"name\" is a QLineEdit, not a QPushButton"},
        {"disabled", [this] { click(QStringLiteral("save")); }, "\"save\" is disabled"},
        {"hidden",
         [this, twin] {
             twin->setObjectName(QString());
             find(QStringLiteral("name")).hide();
             press(QStringLiteral("name"), Qt::Key_Return);
         },
         "\"name\" is not visible"},
    };
    for (const auto& c : cases) {
        try {
            c.step();
            // Reached when the step did not throw; without it, a control wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const WidgetLookupError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.name;
            // The caller's place, not the helper's.
            EXPECT_THAT(e.what(), HasSubstr("widget_test_test.cpp:")) << c.name;
        }
    }
    // The refused click must not have reached the button's handler either.
    EXPECT_EQ(saves, 0);
    // A wait that runs out returns a failed result and does not throw. The 20 ms limit replaces
    // the default of five seconds.
    EXPECT_FALSE(waitFor([] { return false; }, std::chrono::milliseconds(20)));
}

// Announces one new row and adds two: the wrong begin/end pair that crashes views far away.
class MiscountingModel final : public QAbstractListModel {
public:
    // A valid parent has no rows, as a flat list must answer; otherwise its items would seem to
    // have children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex& index, int role) const override {
        return index.isValid() && role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    // From an empty model this announces row 0 alone, then holds two rows where one was promised.
    void addTwoAnnouncingOne() {
        beginInsertRows({}, m_rows, m_rows);
        m_rows += 2;
        endInsertRows();
    }

private:
    int m_rows = 0;
};

TEST(CheckModel, PassesAConsistentModelAndStopsAtAWrongChange) {
    QStandardItemModel good;
    WidgetTest::checkModel(good);
    good.appendRow(new QStandardItem(QStringLiteral("a")));
    // A row of two items also widens the model from one column to two, so column insertion is
    // checked as well.
    good.appendRow({new QStandardItem(QStringLiteral("b")), new QStandardItem(QStringLiteral("c"))});
    good.item(0)->appendRow(new QStandardItem(QStringLiteral("child")));
    good.setData(good.index(1, 1), QStringLiteral("d"));
    // Takes "a" and its child away, leaving the row of "b" and "d".
    good.removeRow(0);
    EXPECT_EQ(good.rowCount(), 1);

    // In this style the child process runs the test binary afresh up to the death statement,
    // rather than carrying on from a bare fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            MiscountingModel bad;
            WidgetTest::checkModel(bad);
            bad.addTwoAnnouncingOne();
        },
        "rowCount");
}

} // namespace
} // namespace dadav::test
