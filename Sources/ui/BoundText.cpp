/*
 * Stores the text before announcing it, and stays silent for an equal one, so views updating each
 * other settle.
 */
#include "ui/BoundText.h"

void BoundText::setValue(const QString& value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT changed(m_value);
}
