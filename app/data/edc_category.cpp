// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/edc_category.h"

#include "data/record_reads.h"

#include <nlohmann/json.hpp>

#include <array>

namespace dadav {

namespace {

constexpr std::array<EdcCategory, 16> kCategories{{
    {u"knife", u"Knife", u"\U0001F52A", u"Model", u"Handle material"},
    {u"pen", u"Pen / Pencil", u"\U0001F58A\uFE0F", u"Model", u"Body material"},
    {u"zippo", u"Zippo", u"\U0001F525", u"Design", u"Finish"},
    {u"flashlight", u"Flashlight", u"\U0001F526", u"Model", u"Body material"},
    {u"coin", u"Coin", u"\U0001FA99", u"Name", u"Material"},
    {u"watch", u"Watch", u"\u231A", u"Model", u"Case material"},
    {u"multitool", u"Multitool", u"\U0001F6E0\uFE0F", u"Model", u"Handle material"},
    {u"wallet", u"Wallet", u"\U0001F45B", u"Model", u"Material"},
    {u"keychain", u"Keychain", u"\U0001F511", u"Name", u"Material"},
    {u"fidget", u"Fidget", u"\U0001F300", u"Model", u"Material"},
    {u"prybar", u"Prybar", u"\U0001F9F0", u"Model", u"Material"},
    {u"compass", u"Compass", u"\U0001F9ED", u"Model", u"Material"},
    {u"notebook", u"Notebook", u"\U0001F4D3", u"Model", u"Cover material"},
    {u"bead", u"Bead / Lanyard", u"\U0001F4FF", u"Name", u"Material"},
    {u"bag", u"Bag / Pouch", u"\U0001F392", u"Model", u"Material"},
    {u"other", u"Other", u"\U0001F4E6", u"Name", u"Material"},
}};

const EdcCategory* findCategory(QStringView key) {
    for (const EdcCategory& c : kCategories)
        if (c.key == key)
            return &c;
    return nullptr;
}

} // namespace

std::span<const EdcCategory> edcCategories() {
    return kCategories;
}

QString normalizeEdcCategory(const std::optional<QString>& value) {
    const QString key = value.value_or(QString()).trimmed().toLower();
    return findCategory(key) ? key : QStringLiteral("knife");
}

QString normalizeEdcCategory(const Json& value) {
    if (value.is_null())
        return normalizeEdcCategory(std::optional<QString>());
    return normalizeEdcCategory(std::optional<QString>(records::jsonTextForm(value)));
}

const EdcCategory& edcCategory(const std::optional<QString>& value) {
    return *findCategory(normalizeEdcCategory(value));
}

} // namespace dadav
