// Every fixed identifier of the family, in one place. Each value is fixed once: documents, registries
// and hosts refer to these.
#pragma once

#include "platform/com/Guid.h"

namespace qor::com {

// The two interfaces every object answers for.
inline constexpr Guid IID_IUnknown = MakeGuid(0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
inline constexpr Guid IID_IDispatch = MakeGuid(0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
inline constexpr Guid IID_IClassFactory = MakeGuid(0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
// Our event source interface (connection points).
inline constexpr Guid IID_IEventSource =
    MakeGuid(0x6B1F0E52, 0x3C47, 0x4E0B, {0x9A, 0x51, 0x0D, 0x2E, 0x77, 0x1C, 0x40, 0x01});

// The layered config store.
inline constexpr Guid LIBID_QORLCSLib =
    MakeGuid(0x3D0A7C21, 0x5B9E, 0x4F6A, {0x8C, 0x12, 0x6E, 0x4B, 0x91, 0x0F, 0x2A, 0x10});
inline constexpr Guid CLSID_Lcs = MakeGuid(0x3D0A7C21, 0x5B9E, 0x4F6A, {0x8C, 0x12, 0x6E, 0x4B, 0x91, 0x0F, 0x2A, 0x11});
inline constexpr Guid IID_ILcs = MakeGuid(0x3D0A7C21, 0x5B9E, 0x4F6A, {0x8C, 0x12, 0x6E, 0x4B, 0x91, 0x0F, 0x2A, 0x12});

}  // namespace qor::com
