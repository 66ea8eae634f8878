/* Result codes of the H.264 encoder driver (module 10, level 4). */
#ifndef H264E_ERR_H
#define H264E_ERR_H

#define H264E_ERR_CODE(code) (0xA0000000u | (10u << 16) | (4u << 13) | (code))

#define VX_ERR_H264E_INVALID_CHNID H264E_ERR_CODE(2u) /* channel number out of range */
#define VX_ERR_H264E_ILLEGAL_PARAM H264E_ERR_CODE(3u) /* a parameter failed its check */
#define VX_ERR_H264E_EXIST H264E_ERR_CODE(4u)         /* the channel exists already */
#define VX_ERR_H264E_UNEXIST H264E_ERR_CODE(5u)       /* the channel does not exist */
#define VX_ERR_H264E_NULL_PTR H264E_ERR_CODE(6u)      /* a record pointer is NULL */
#define VX_ERR_H264E_NOT_SUPPORT H264E_ERR_CODE(8u)   /* not supported by this engine */
#define VX_ERR_H264E_NOT_PERM H264E_ERR_CODE(9u)      /* not permitted now */
#define VX_ERR_H264E_NOMEM H264E_ERR_CODE(12u)        /* no memory */
#define VX_ERR_H264E_BUF_EMPTY H264E_ERR_CODE(14u)    /* the stream ring holds nothing */
#define VX_ERR_H264E_BUF_FULL H264E_ERR_CODE(15u)     /* no room left */
#define VX_ERR_H264E_NOTREADY H264E_ERR_CODE(16u)     /* an interrupted wait */

#endif
