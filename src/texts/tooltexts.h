// Texts of the tools beside the window (the command line, the exporter, the
// wiring check, the window's tool windows, the link to gateways) and the few
// the window shows beyond its own: Chinese source texts with their English
// forms, each tool's in a file of its own, all merged into the one catalogue.
#pragma once

#include <QList>

struct CatalogueText
{
    const char *chinese;
    const char *english;
};

struct CatalogueSection
{
    const CatalogueText *texts;
    int count;
};

template <int N> constexpr CatalogueSection catalogueSection(const CatalogueText (&texts)[N])
{
    return {texts, N};
}

// Every tool's section.
QList<CatalogueSection> toolTextSections();

extern const CatalogueSection commandLineTexts;
extern const CatalogueSection wiringCheckTexts;
extern const CatalogueSection windowToolTexts;
extern const CatalogueSection windowStatusTexts;
extern const CatalogueSection lineHoldTexts;
extern const CatalogueSection linkTexts;
extern const CatalogueSection siteTexts;
extern const CatalogueSection reportTexts;
