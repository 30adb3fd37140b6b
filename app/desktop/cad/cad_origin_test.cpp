// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_origin.h"

#include "core/errors/errors.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

const QString kOriginDrawing = u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s;

QUrl url(const QString& text) {
    return QUrl(text, QUrl::StrictMode);
}

TEST(CadOrigin, RefusesEverySiteButASecureBareOrigin) {
    for (const QString& site : {u"http://dadav.example"_s, u"https://"_s, u"https://me@dadav.example"_s,
                                u"https://dadav.example/app"_s, u"https://dadav.example/?a=1"_s,
                                u"https://dadav.example/#top"_s, u"dadav.example"_s}) {
        try {
            CadOrigin origin(url(site));
            ADD_FAILURE() << site.toStdString() << " accepted";
        } catch (const FormatError& error) {
            EXPECT_STREQ(error.what(), "Sketch to CAD needs a secure DADAV origin.") << site.toStdString();
        }
    }
    EXPECT_EQ(CadOrigin(url(u"https://DADAV.example/"_s)).origin(), u"https://dadav.example"_s);
    EXPECT_EQ(CadOrigin(url(u"https://dadav.example:443"_s)).origin(), u"https://dadav.example"_s);
    EXPECT_EQ(CadOrigin(url(u"https://dadav.example:8443"_s)).origin(), u"https://dadav.example:8443"_s);
}

TEST(CadOrigin, BuildsTheWorkspaceAndDrawingAddressesInLowerCase) {
    const CadOrigin origin(url(u"https://dadav.example:8443"_s));
    EXPECT_EQ(origin.workspace(), url(u"https://dadav.example:8443/desktop/cad"_s));
    EXPECT_EQ(origin.drawing(kOriginDrawing.toUpper()),
              url(u"https://dadav.example:8443/desktop/cad/drawings/"_s + kOriginDrawing));
    for (const QString& bad :
         {u"x"_s, QString(kOriginDrawing + u"/"_s), u"3f2504e0-4f89-91d3-9a0c-0305e82c3301"_s}) {
        try {
            (void)origin.drawing(bad);
            ADD_FAILURE() << bad.toStdString() << " accepted";
        } catch (const FormatError& error) {
            EXPECT_STREQ(error.what(), "Invalid drawing.");
        }
    }
}

TEST(CadOrigin, TellsWorkspacePagesOnlyByTheirExactPathOnTheSameOrigin) {
    const CadOrigin origin(url(u"https://dadav.example"_s));
    struct {
        QString address;
        bool sameOrigin;
        bool workspace;
    } const cases[]{
        {u"https://dadav.example/desktop/cad"_s, true, true},
        {u"https://dadav.example:443/desktop/cad/library?tab=2#x"_s, true, true},
        {u"https://dadav.example/desktop/cad/connect"_s, true, true},
        {u"https://dadav.example/desktop/cad/drawings/"_s + kOriginDrawing.toUpper(), true, true},
        {u"https://dadav.example/desktop/cad/"_s, true, false},
        {u"https://dadav.example/desktop/cadence"_s, true, false},
        {u"https://dadav.example/desktop/cad/library/more"_s, true, false},
        {u"https://dadav.example/desktop/cad/drawings/"_s + kOriginDrawing + u"/"_s, true, false},
        {u"https://dadav.example/desktop/cad/drawings/3f2504e0-4f89-01d3-9a0c-0305e82c3301"_s, true, false},
        {u"https://dadav.example/desktop/cad/drawings/3f2504e0-4f89-91d3-9a0c-0305e82c3301"_s, true, false},
        {u"https://dadav.example/desktop/cad/drawings/3f2504e0-4f89-41d3-ca0c-0305e82c3301"_s, true, false},
        {u"https://dadav.example/desktop/cad%2Flibrary"_s, true, false},
        {u"https://dadav.example/x/desktop/cad"_s, true, false},
        {u"https://me@dadav.example/desktop/cad"_s, false, false},
        {u"https://dadav.example:8443/desktop/cad"_s, false, false},
        {u"http://dadav.example/desktop/cad"_s, false, false},
        {u"https://www.dadav.example/desktop/cad"_s, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(origin.sameOrigin(url(c.address)), c.sameOrigin) << c.address.toStdString();
        EXPECT_EQ(origin.isWorkspace(url(c.address)), c.workspace) << c.address.toStdString();
    }
}

} // namespace
} // namespace dadav
