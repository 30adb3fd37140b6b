// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/format.h"

#include "util/date_time_text.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

// Turns stored metric measures, amounts and dates into the text screens show, and typed text back
// into stored values. Display functions give the missing-value text for an absent or non-finite
// number, while those that fill an input field give an empty one. The way back goes through
// typedNumber, converts the unit and rounds to the precision that is stored. Date pickers get
// their bounds from local calendar days, with the current moment passed in by the caller.
const QString kInchSign = QStringLiteral("\"");

const QLocale& usLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Fixed notation with `decimals` decimals, then trailing zeros and a bare point dropped. The
// conversion rounds the double as stored, so 0.125 (exact) goes up and 1.005 (just below) goes down.
QString trimNum(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // Without this check a whole number written with no decimals would lose its own zeros, "10"
    // becoming "1".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

// The value as it is stored: written with `decimals` decimals and read back.
double roundTo(double value, int decimals) {
    return QString::number(value, 'f', decimals).toDouble();
}

// Treats NaN and infinity like an absent value, so the callers have one missing case to handle.
std::optional<double> finiteValue(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Compares days as the user sees them: the moment is moved to local time before its time of day is
// dropped.
QDate dayOf(const QDateTime& moment) {
    return moment.toLocalTime().date();
}

// Needs `first` not to be after `last`; both picker functions establish that before calling.
QDate clampDay(QDate day, QDate first, QDate last) {
    if (day < first)
        return first;
    if (day > last)
        return last;
    return day;
}

const QDate kEarliestDay(1900, 1, 1);

} // namespace

// Trailing zeros go, so one and a half inches reads 1.5 and two inches reads 2, each followed by
// the inch sign.
QString lengthIn(std::optional<double> millimetres) {
    const auto mm = finiteValue(millimetres);
    return mm ? trimNum(*mm / kMillimetresPerInch, 2) + kInchSign : kMissingValue;
}

// Keeps its three decimals, unlike lengthIn: three quarters of an inch reads 0.750.
QString stockIn(std::optional<double> millimetres) {
    const auto mm = finiteValue(millimetres);
    return mm ? QString::number(*mm / kMillimetresPerInch, 'f', 3) + kInchSign : kMissingValue;
}

QString weightOz(std::optional<double> grams) {
    const auto g = finiteValue(grams);
    return g ? trimNum(*g / kGramsPerOunce, 1) + QStringLiteral(" oz") : kMissingValue;
}

QString currencySymbol(const QString& code) {
    struct Symbol {
        const char16_t* code;
        const char16_t* symbol;
    };
    // The en_US locale data's simple symbols.
    static constexpr Symbol kSymbols[] = {
        {u"USD", u"$"},    {u"CAD", u"$"},    {u"AUD", u"$"},      {u"NZD", u"$"},   {u"MXN", u"$"},
        {u"HKD", u"$"},    {u"SGD", u"$"},    {u"ARS", u"$"},      {u"CLP", u"$"},   {u"COP", u"$"},
        {u"TWD", u"NT$"},  {u"BRL", u"R$"},   {u"EUR", u"\u20AC"}, {u"GBP", u"£"},   {u"JPY", u"¥"},
        {u"CNY", u"¥"},    {u"KRW", u"₩"},    {u"INR", u"₹"},      {u"ILS", u"₪"},   {u"PHP", u"₱"},
        {u"VND", u"₫"},    {u"NGN", u"₦"},    {u"UAH", u"₴"},      {u"THB", u"฿"},   {u"HUF", u"Ft"},
        {u"IDR", u"Rp"},   {u"ISK", u"kr"},   {u"SEK", u"kr"},     {u"NOK", u"kr"},  {u"DKK", u"kr"},
        {u"CZK", u"Kč"},   {u"PLN", u"zł"},   {u"ZAR", u"R"},      {u"MYR", u"RM"},  {u"TRY", u"TL"},
        {u"KWD", u"din"},  {u"BHD", u"din"},  {u"JOD", u"din"},    {u"LYD", u"din"}, {u"TND", u"din"},
        {u"OMR", u"Rial"}, {u"SAR", u"Rial"}, {u"QAR", u"Rial"},   {u"AED", u"dh"},  {u"CLF", u"UF"},
    };
    // The match is exact, so a lower-case code is not found.
    for (const Symbol& each : kSymbols) {
        if (code == QStringView(each.code))
            return QString::fromUtf16(each.symbol);
    }
    // A code without an entry, such as "CHF", stands in for its own symbol.
    return code;
}

// Not the same set as the zero-digit one in currencyFractionDigits: HUF and IDR are listed here
// but have two digits there, and CLP is the other way round.
bool isDocumentZeroDecimal(const QString& code) {
    static const QStringList codes{QStringLiteral("JPY"), QStringLiteral("KRW"), QStringLiteral("HUF"),
                                   QStringLiteral("IDR"), QStringLiteral("ISK")};
    return codes.contains(code);
}

int currencyFractionDigits(const QString& code) {
    static const QStringList none{QStringLiteral("BIF"), QStringLiteral("CLP"), QStringLiteral("DJF"),
                                  QStringLiteral("GNF"), QStringLiteral("ISK"), QStringLiteral("JPY"),
                                  QStringLiteral("KMF"), QStringLiteral("KRW"), QStringLiteral("PYG"),
                                  QStringLiteral("RWF"), QStringLiteral("UGX"), QStringLiteral("UYI"),
                                  QStringLiteral("VND"), QStringLiteral("VUV"), QStringLiteral("XAF"),
                                  QStringLiteral("XOF"), QStringLiteral("XPF")};
    static const QStringList three{QStringLiteral("BHD"), QStringLiteral("IQD"), QStringLiteral("JOD"),
                                   QStringLiteral("KWD"), QStringLiteral("LYD"), QStringLiteral("OMR"),
                                   QStringLiteral("TND")};
    if (none.contains(code))
        return 0;
    if (three.contains(code))
        return 3;
    if (code == QStringLiteral("CLF") || code == QStringLiteral("UYW"))
        return 4;
    // Codes in none of the lists, unknown ones included, get two digits.
    return 2;
}

QString money(std::optional<double> amount, const QString& code, int decimals) {
    const auto value = finiteValue(amount);
    if (!value)
        return kMissingValue;
    // Whole amounts lose their decimals in any currency: with `decimals` at 2, 12 USD reads $12
    // and 12.5 USD reads $12.50. Currencies in the document list drop them even when the amount
    // has a fraction.
    if (isDocumentZeroDecimal(code) || std::floor(*value) == *value)
        decimals = 0;
    // The en_US pattern puts the minus before the symbol; QLocale would write an accounting form.
    const QString magnitude =
        usLocale().toCurrencyString(std::abs(*value), currencySymbol(code), std::max(decimals, 0));
    // The magnitude was formatted without its sign, so the minus is put back in front of the
    // symbol: -$5.
    return *value < 0 ? u'-' + magnitude : magnitude;
}

QString shortDate(const std::optional<QString>& text) {
    if (!text)
        return kMissingValue;
    const std::optional<Timestamp> instant = parseDateTimeText(*text);
    if (!instant)
        return kMissingValue;
    // The local day counts, so a text with a zone can show a neighbouring date:
    // 2026-03-05T05:59:00Z is Mar 4 in Chicago.
    const QDate day = dayOf(instant->toQDateTime());
    if (!day.isValid())
        return kMissingValue;
    return usLocale().toString(day, QStringLiteral("MMM d, yyyy"));
}

QString usDate(const QDate& day, const QString& pattern) {
    return usLocale().toString(day, pattern);
}

// Gives the bare number without the inch sign, in a form that typedNumber can read back.
QString lengthMmToInput(std::optional<double> millimetres) {
    const auto mm = finiteValue(millimetres);
    return mm ? trimNum(*mm / kMillimetresPerInch, 2) : QString();
}

QString stockMmToInput(std::optional<double> millimetres) {
    const auto mm = finiteValue(millimetres);
    return mm ? trimNum(*mm / kMillimetresPerInch, 3) : QString();
}

// Keeps two decimals where weightOz shows one, so a weight of 3.25 ounces is not rounded merely by
// opening its field.
QString weightGToInput(std::optional<double> grams) {
    const auto g = finiteValue(grams);
    return g ? trimNum(*g / kGramsPerOunce, 2) : QString();
}

// lengthInputToMm goes through here too, so typed and computed lengths are rounded alike.
double inchesToStoredMm(double inches) {
    return roundTo(inches * kMillimetresPerInch, 2);
}

std::optional<double> lengthInputToMm(const QString& inches) {
    const auto value = typedNumber(inches);
    return value ? std::optional(inchesToStoredMm(*value)) : std::nullopt;
}

// Stock is stored to three decimals of a millimetre, one more than a length.
std::optional<double> stockInputToMm(const QString& inches) {
    const auto value = typedNumber(inches);
    return value ? std::optional(roundTo(*value * kMillimetresPerInch, 3)) : std::nullopt;
}

std::optional<double> weightInputToG(const QString& ounces) {
    const auto value = typedNumber(ounces);
    return value ? std::optional(roundTo(*value * kGramsPerOunce, 2)) : std::nullopt;
}

// Reduces the text to digits and at most one point, and moves the caret to fit. Letters, spaces
// and signs are dropped, and so is a second point: "1.2.3" becomes "1.23".
MoneyInput formatMoneyInput(const QString& text, int caret) {
    // With both marks present the comma separates thousands, so "1,234.56" becomes "1234.56". A
    // comma without a point is taken as the decimal mark, so "12,5" becomes "12.5".
    const bool commaIsGrouping = text.contains(u',') && text.contains(u'.');
    QString result;
    result.reserve(text.size());
    bool pointWritten = false;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            result += c;
        } else if ((c == u'.' || (c == u',' && !commaIsGrouping)) && !pointWritten) {
            result += u'.';
            pointWritten = true;
        }
    }
    // Shifts the caret by the number of characters dropped from the whole text: at the end of
    // "1,234.56" it goes from 8 to 7. The clamp covers a caret near the start, where the shift
    // could make it negative.
    const qsizetype moved = caret + (result.size() - text.size());
    return {result, static_cast<int>(std::clamp<qsizetype>(moved, 0, result.size()))};
}

std::optional<DatePickerBounds> soldDatePickerBounds(const std::optional<QDateTime>& acquired,
                                                     const std::optional<QDateTime>& sold,
                                                     const QDateTime& now) {
    const QDate today = dayOf(now);
    const QDate first = acquired ? dayOf(*acquired) : kEarliestDay;
    // An acquisition day after today leaves no day to choose, so there are no bounds at all.
    if (first > today)
        return std::nullopt;
    // Starts at the sold day, or today when there is none. A sold day before the acquisition moves
    // up to `first`, since the initial day must lie within the bounds.
    const QDate initial = clampDay(sold ? dayOf(*sold) : today, first, today);
    return DatePickerBounds{.first = first, .initial = initial, .last = today};
}

DatePickerBounds acquiredDatePickerBounds(const std::optional<QDateTime>& acquired,
                                          const std::optional<QDateTime>& sold, const QDateTime& now) {
    const QDate today = dayOf(now);
    // An item cannot be acquired after it was sold, so the earlier of the sold day and today ends
    // the range.
    const QDate last = sold && dayOf(*sold) < today ? dayOf(*sold) : today;
    QDate first = kEarliestDay;
    // A sale before 1900 would otherwise put the end of the range before its start.
    if (last < first)
        first = last;
    // An acquisition day already stored from before 1900 widens the range, so that it stays
    // selectable.
    if (acquired && dayOf(*acquired) < first)
        first = dayOf(*acquired);
    // With a sale on March 5 and an acquisition on March 8, the picker opens on March 5.
    const QDate initial = clampDay(acquired ? dayOf(*acquired) : today, first, last);
    return DatePickerBounds{.first = first, .initial = initial, .last = last};
}

std::optional<double> typedNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString nameInitial(const QString& name) {
    const QString trimmed = name.trimmed();
    // An empty or blank name still gets a visible mark, a bullet.
    if (trimmed.isEmpty())
        return QStringLiteral("\u2022");
    // Cuts at a grapheme boundary, not after one QChar, so a surrogate pair or a letter with a
    // combining accent stays whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    // The result can be longer than one letter, since upper-casing turns "ß" into "SS".
    return trimmed.left(end > 0 ? end : trimmed.size()).toUpper();
}

} // namespace dadav
