// The process-wide display language and the text lookup every shown text goes
// through. Texts are written in Chinese in the code; English mode swaps them
// for their catalogue entries at the moment they are shown.
#pragma once

#include <QString>

class LanguageState
{
public:
    // Created on first use with English mode off; lives until the process ends.
    static LanguageState &instance();

    bool isEnglish() const { return english; }
    // Changes only the flag: whoever switches the language re-applies the texts.
    void setEnglish(bool on) { english = on; }

    LanguageState(const LanguageState &) = delete;
    LanguageState &operator=(const LanguageState &) = delete;

private:
    LanguageState() = default;

    bool english = false;
};

// The text to show for a Chinese source text: its English catalogue entry in
// English mode, the text itself otherwise or when the catalogue has no entry.
// Texts with placeholders are looked up as written; fill them with arg() after.
QString translateText(const QString &text);
// The same for a UTF-8 literal.
QString translateText(const char *utf8);
