#include "tooltexts.h"

QList<CatalogueSection> toolTextSections()
{
    return {commandLineTexts, wiringCheckTexts, windowToolTexts, windowStatusTexts, linkTexts,
            siteTexts, reportTexts};
}
