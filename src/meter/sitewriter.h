// Writes a site as a site file: what a board of meters holds becomes the
// template of the next board.
#pragma once

#include "site.h"
#include "sitecomparison.h"

#include <QString>

// Everything a meter was read to hold, as settings a site wants of it (the
// groups that were not read are left out) and the identity it reported.
SiteMeter meterAsHeld(int address, const HeldSettings &held);

// The site as TOML that readSiteFile reads back to the same site. A setting
// every meter of the site wants alike is written once for the site, the rest
// with each meter.
QString siteFileText(const Site &site);
