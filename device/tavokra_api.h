// The 20 functions of the KRA64 device library (tavokra-1.3-x86).
//
// All but TavoKraGetErrorLength return a result code, 0 for success.
// Text outputs go into caller buffers of TAVOKRA_TEXT_SIZE bytes; the error
// text goes into a buffer of TavoKraGetErrorLength(result) + 1 bytes.
#ifndef TAVOKRA_API_H
#define TAVOKRA_API_H

#include <stdint.h>

// The library's calling convention, set in one place for every declaration.
#ifndef TAVOKRA_CALL
#if defined(_WIN32) && !defined(_WIN64)
#define TAVOKRA_CALL __cdecl
#else
#define TAVOKRA_CALL
#endif
#endif

// Building the library itself exports the functions; everyone else imports.
#if defined(_WIN32)
#if defined(TAVOKRA_BUILDING_LIBRARY)
#define TAVOKRA_DECL __declspec(dllexport)
#else
#define TAVOKRA_DECL
#endif
#else
#define TAVOKRA_DECL __attribute__((visibility("default")))
#endif

#define TAVOKRA_TEXT_SIZE 1024

#ifdef __cplusplus
extern "C" {
#endif

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraBeginEnumerate(int32_t* count, int32_t typeIdFilter);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetIdentifier(int32_t index, char* identifier, int32_t* typeId,
                                                       char* description);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraOpen(const char* identifier, int32_t* handle);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraOpenNetwork(const char* host, int32_t port, int32_t* handle, int32_t typeId,
                                                     char* description);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraClose(int32_t handle);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetDeviceParameter(int32_t handle, int32_t index, int32_t* value);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetPeripheralName(int32_t handle, int32_t peripheralId, char* name);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetDigitalPortIoCount(int32_t handle, int32_t portId, int32_t* count);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetDigitalPortIoName(int32_t handle, int32_t portId, int32_t line, char* name);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraSetDigitalPortOutputEnableMask(int32_t handle, int32_t portId, int32_t mask);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraWriteDigitalPort(int32_t handle, int32_t portId, int32_t value);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraSetColumnSensitivity(int32_t handle, int32_t column, int32_t sensitivity);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraSetCounterConfig(int32_t handle, int32_t counterId, int32_t code);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraSetCounterEnable(int32_t handle, int32_t counterId, int32_t enable);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraSetupInputFrame(int32_t handle, const int32_t* ids, int32_t count);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraStartDataAcquisition(int32_t handle, int32_t flag, float frameRate,
                                                              int32_t reserved, float* actualRate);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraStopDataAcquisition(int32_t handle);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraReadNonBlocking(int32_t handle, float* values, int32_t* integers,
                                                         int32_t* frameCount);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetErrorLength(int32_t result);
TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetError(int32_t result, char* text);

#ifdef __cplusplus
}
#endif

// Ids and parameter indices the library understands.
#define TAVOKRA_TYPE_ALL 0x7E510000
#define TAVOKRA_TYPE_USB 0x7E510001
#define TAVOKRA_TYPE_KRA64 0x7E5135A0

#define TAVOKRA_ID_DIGITAL_PORT 0x7E511000
#define TAVOKRA_ID_ANALOG_INPUT 0x7E511100
#define TAVOKRA_ID_COUNTER 0x7E511500
#define TAVOKRA_ID_TRIGGER 0x7E511600
#define TAVOKRA_ID_SENSOR_INPUT 0x7E511B00
#define TAVOKRA_COUNTER_CODE 0x7E511A00

#define TAVOKRA_PARAM_ANALOG_INPUTS 0
#define TAVOKRA_PARAM_SENSOR_INPUTS 2
#define TAVOKRA_PARAM_DIGITAL_PORTS 3
#define TAVOKRA_PARAM_COUNTERS 4
#define TAVOKRA_PARAM_TRIGGERS 5
#define TAVOKRA_PARAM_MAX_FRAMES_PER_READ 6

// The TCP port on which every network device of the family answers.
#define TAVOKRA_NETWORK_PORT 10001

#endif
