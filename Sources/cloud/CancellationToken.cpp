/*
 * Latches the cancellation: exchange() lets only the first cancel() emit the signal.
 */
#include "cloud/CancellationToken.h"

void CancellationToken::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    emit cancelled();
}
