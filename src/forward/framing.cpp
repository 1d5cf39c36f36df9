#include "forward/framing.h"

namespace Forward {

void appendOctetCountedFrame(QByteArray &stream, QByteArrayView message)
{
    stream.append(QByteArray::number(message.size()));
    stream.append(' ');
    stream.append(message);
}

} // namespace Forward
