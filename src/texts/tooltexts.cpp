/*
 * Lists every tool section in merge order: a later section wins a shared key.
 */
#include "tooltexts.h"

QList<CatalogueSection> toolTextSections()
{
    return {
        commandLineTexts,
        wiringCheckTexts,
        windowToolTexts,
        windowStatusTexts,
        lineHoldTexts,
        linkTexts,
        siteTexts,
        reportTexts,
    };
}
