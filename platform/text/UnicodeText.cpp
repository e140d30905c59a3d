// Folding on Qt's Unicode tables: decomposition, then the combining marks dropped.
#include "platform/text/UnicodeText.h"

#include <QString>

namespace orbisend {

namespace {

// The explicit length keeps embedded NULs and views that are not NUL-terminated intact.
QString fromUTF8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string toUTF8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString withoutMarks(const QString& text)
{
    // Compatibility decomposition splits "é" into "e" plus a combining acute and also breaks
    // ligatures such as "ﬁ" into "fi", so the marks become separate characters that can be
    // dropped.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        const QChar::Category category = character.category();
        // Nonspacing, spacing-combining and enclosing marks are all removed; every other category
        // is kept.
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
            && category != QChar::Mark_Enclosing)
            kept.append(character);
    }
    // Recomposition puts back together what decomposition split apart and no mark held, such as
    // Hangul syllables.
    return kept.normalized(QString::NormalizationForm_C);
}

} // namespace

std::string uppercasedText(std::string_view text) { return toUTF8(fromUTF8(text).toUpper()); }

std::string lowercasedText(std::string_view text) { return toUTF8(fromUTF8(text).toLower()); }

// Marks are removed before lowering, so "É" becomes "E" and then "e".
std::string foldedText(std::string_view text) { return toUTF8(withoutMarks(fromUTF8(text)).toLower()); }

std::string initialLetter(std::string_view text)
{
    const QString whole = fromUTF8(text);
    if (whole.isEmpty())
        return {};
    // One user-perceived character: a surrogate pair and its combining marks stay together.
    qsizetype length = whole.at(0).isHighSurrogate() && whole.size() > 1 ? 2 : 1;
    // Trailing marks join the first character: "e" followed by a combining acute gives a length of
    // 2.
    while (length < whole.size() && whole.at(length).isMark())
        ++length;
    // Folding the slice can leave nothing when it consists only of marks, for example text that
    // begins with a lone combining mark.
    const QString folded = withoutMarks(whole.left(length)).toUpper();
    // In that case the unfolded slice is returned, so non-empty text never yields an empty
    // initial.
    return toUTF8(folded.isEmpty() ? whole.left(length) : folded);
}

} // namespace orbisend
