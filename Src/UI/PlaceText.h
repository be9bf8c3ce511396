// Where a capture or alarm happened, as the live lists and the viewer show it.
#pragma once
#include <QString>

namespace vplace {

// The monitoring point id (ChanID) of channel number nChannel of the device; -1 when the device or
// the point is unknown.
int ChanIDOf(const QString& strDevID, int nChannel);
// "region - point" for a monitoring point id; empty when the point or its region is gone.
QString PlaceOfChanID(int nChanID);
// "region - point" for a device's channel number; empty when any of them is gone.
QString PlaceOf(const QString& strDevID, int nChannel);
// "%Y-%m-%d %H:%M:%S" of an OLE date; empty when it is no valid time.
QString TimeText(double dtOle);

} // namespace vplace
