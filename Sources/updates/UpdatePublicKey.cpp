#include "updates/UpdateManager.h"

// Only this function lives here (see CMakeLists.txt).
QByteArray UpdateManager::builtInPublicKey()
{
    return QByteArray::fromHex(QByteArrayLiteral(ZK_UPDATE_PUBLIC_KEY));
}
