/*
 * Supplies the translated refusal text for a meter address outside 1 to 247.
 */
#include "meteraddress.h"

#include "texts/languagestate.h"

QString meterAddressRangeText()
{
    return translateText("设备地址必须在 1-247 之间");
}
