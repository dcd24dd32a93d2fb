// The module's two entry points, for code that links the effect into its own binary and hosts it
// in process. The module file exports them (export.h); declared here without export, so a binary
// that links them keeps its own list of exports.
#pragma once

#include "hostapi/pf_effect.h"

extern "C" {
PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                 PF_LayerDef* output, void* extra);
PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                SPBasicSuite* inSPBasicSuitePtr, const char* inHostName,
                                const char* inHostVersion);
}
