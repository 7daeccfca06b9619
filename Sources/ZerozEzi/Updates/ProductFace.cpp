/*
 * Joins the product name and a version with one space.
 */
#include "ProductFace.h"

#include "Support/DeskVersion.h"

namespace ProductFace {

QString headline(const QString &marketing)
{
    return name + u' ' + marketing;
}

QString headline()
{
    return headline(DeskVersion::marketing());
}

} // namespace ProductFace
