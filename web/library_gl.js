// The viewer's GL and GLU in the browser, on one WebGL 1 context, in place
// of Emscripten's GL emulation (linked with -sAUTO_JS_LIBRARIES=0
// --js-library, beside its GLUT, web/library_glut.js): exactly the GL and
// GLU calls its objects import, and velsidraWebDraw, by which
// web/gl_shim.cpp hands over what the viewer's glBegin ... glEnd drew. VGL
// holds the context and the state kept for it; the GLUT sets VGL up on the
// page's context.
//
// The layer hands over only triangles and lines, each vertex in the colour
// it is drawn in, flat shading, culling of outlines and polygon mode already
// done; so one shader program and one buffer draw everything, and the depth
// test and the culling of filled triangles stay WebGL's.
//
// The page's pictures are held byte for byte to its own references
// (tests/web/reference/), so what reaches WebGL is computed the one way
// those were drawn: a colour channel is c * 255 truncated to a byte (in
// gl_shim.cpp); the matrices are multiplied operation by operation as
// below, in single precision while a matrix is the Float32Array it started
// as and in double precision once glPopMatrix has put back the plain array
// that glPushMatrix saved; and the two shaders stay exactly as they are.
mergeInto(LibraryManager.library, {
  $VGL: {
    gl: null,
    program: null,
    modelViewLocation: null,
    projectionLocation: null,
    buffer: null,
    // Made in setUp: the library's objects are written out as literals.
    matrices: null,
    stacks: [[], []],
    current: 0,
    frontFace: 0x901, // GL_CCW
    cullFaceMode: 0x405, // GL_BACK
    // What glEnable turned on, to turn on again on a restored context.
    enabled: [],

    vertexShader: 'attribute vec4 a_position;\n' +
                  'attribute vec4 a_color;\n' +
                  'varying vec4 v_color;\n' +
                  'uniform mat4 u_modelView;\n' +
                  'uniform mat4 u_projection;\n' +
                  'void main()\n' +
                  '{\n' +
                  '  vec4 ecPosition = u_modelView * a_position;\n' +
                  '  gl_Position = u_projection * ecPosition;\n' +
                  '  v_color = a_color;\n' +
                  '}\n',
    fragmentShader: 'precision mediump float;\n' +
                    'varying vec4 v_color;\n' +
                    'void main()\n' +
                    '{\n' +
                    '  gl_FragColor = v_color;\n' +
                    '}\n',

    identity: function() {
      var m = new Float32Array(16);
      m[0] = m[5] = m[10] = m[15] = 1;
      return m;
    },

    // Starts compiling the program on the context, not waiting for it: the
    // browser compiles while the module is compiled and main runs, and
    // useProgram at the end of main is the first to need the result. Again
    // on a restored context, which has lost its objects and its state; the
    // matrices, which are ours, stay.
    setUp: function(gl) {
      VGL.gl = gl;
      var program = gl.createProgram();
      [[gl.VERTEX_SHADER, VGL.vertexShader], [gl.FRAGMENT_SHADER, VGL.fragmentShader]].forEach(function(s) {
        var shader = gl.createShader(s[0]);
        gl.shaderSource(shader, s[1]);
        gl.compileShader(shader);
        gl.attachShader(program, shader);
      });
      gl.bindAttribLocation(program, 0, 'a_position');
      gl.bindAttribLocation(program, 1, 'a_color');
      gl.linkProgram(program);
      VGL.program = program;
      VGL.buffer = gl.createBuffer();
      VGL.matrices = VGL.matrices || [VGL.identity(), VGL.identity()];
      VGL.modelViewLocation = null;
      VGL.enabled.forEach(function(cap) { gl.enable(cap); });
      gl.cullFace(VGL.cullFaceMode);
      gl.frontFace(VGL.frontFace);
    },

    // At the end of main (or the first draw, whichever comes first): the
    // uniforms' locations are the first answers that wait for the browser's
    // compiler, asked while the page waits for its first animation frame
    // anyway. Whether the program linked is asked after that.
    useProgram: function() {
      var gl = VGL.gl;
      setTimeout(function() {
        if (!gl.getProgramParameter(VGL.program, gl.LINK_STATUS) && !gl.isContextLost()) {
          console.error('the viewer\'s shaders did not link: ' + gl.getProgramInfoLog(VGL.program));
        }
      });
      gl.useProgram(VGL.program);
      VGL.modelViewLocation = gl.getUniformLocation(VGL.program, 'u_modelView');
      VGL.projectionLocation = gl.getUniformLocation(VGL.program, 'u_projection');
      gl.bindBuffer(gl.ARRAY_BUFFER, VGL.buffer);
      gl.vertexAttribPointer(0, 3, gl.FLOAT, false, 16, 0);
      gl.vertexAttribPointer(1, 4, gl.UNSIGNED_BYTE, true, 16, 12);
      gl.enableVertexAttribArray(0);
      gl.enableVertexAttribArray(1);
    }
  },

  glEnable__deps: ['$VGL'],
  glEnable: function(cap) {
    VGL.enabled.push(cap);
    VGL.gl.enable(cap);
  },
  glIsEnabled__deps: ['$VGL'],
  glIsEnabled: function(cap) {
    // From what glEnable turned on (there is no glDisable): it is right
    // while the context is lost, too.
    return VGL.enabled.indexOf(cap) >= 0;
  },
  glCullFace__deps: ['$VGL'],
  glCullFace: function(mode) {
    VGL.cullFaceMode = mode;
    VGL.gl.cullFace(mode);
  },
  glFrontFace__deps: ['$VGL'],
  glFrontFace: function(mode) {
    VGL.frontFace = mode;
    VGL.gl.frontFace(mode);
  },
  glGetIntegerv__deps: ['$VGL'],
  glGetIntegerv: function(name, params) {
    // Only what the GL layer asks, from the state kept here.
    var value = name == 0xB46 /* GL_FRONT_FACE */ ? VGL.frontFace :
                name == 0xB45 /* GL_CULL_FACE_MODE */ ? VGL.cullFaceMode : VGL.gl.getParameter(name);
    HEAP32[params >> 2] = value;
  },
  glGetFloatv__deps: ['$VGL'],
  glGetFloatv: function(name, params) {
    // GL_MODELVIEW_MATRIX or GL_PROJECTION_MATRIX, the layer's only asks.
    HEAPF32.set(VGL.matrices[name == 0xBA7 ? 1 : 0], params >> 2);
  },
  glViewport__deps: ['$VGL'],
  glViewport: function(x, y, width, height) {
    VGL.gl.viewport(x, y, width, height);
  },
  glClear__deps: ['$VGL'],
  glClear: function(mask) {
    VGL.gl.clear(mask);
  },
  glFlush__deps: ['$VGL'],
  glFlush: function() {
    VGL.gl.flush();
  },

  glMatrixMode__deps: ['$VGL'],
  glMatrixMode: function(mode) {
    VGL.current = mode == 0x1701 /* GL_PROJECTION */ ? 1 : 0;
  },
  glLoadIdentity__deps: ['$VGL'],
  glLoadIdentity: function() {
    var m = VGL.matrices[VGL.current];
    for (var i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1 : 0;
  },
  glPushMatrix__deps: ['$VGL'],
  glPushMatrix: function() {
    VGL.stacks[VGL.current].push(Array.prototype.slice.call(VGL.matrices[VGL.current]));
  },
  glPopMatrix__deps: ['$VGL'],
  glPopMatrix: function() {
    var stack = VGL.stacks[VGL.current];
    if (stack.length) VGL.matrices[VGL.current] = stack.pop();
  },
  glTranslatef__deps: ['$VGL'],
  glTranslatef: function(x, y, z) {
    var m = VGL.matrices[VGL.current];
    m[12] = m[0] * x + m[4] * y + m[8] * z + m[12];
    m[13] = m[1] * x + m[5] * y + m[9] * z + m[13];
    m[14] = m[2] * x + m[6] * y + m[10] * z + m[14];
    m[15] = m[3] * x + m[7] * y + m[11] * z + m[15];
  },
  glRotatef__deps: ['$VGL'],
  glRotatef: function(angle, x, y, z) {
    var m = VGL.matrices[VGL.current];
    var len = Math.sqrt(x * x + y * y + z * z);
    if (!len) return;
    if (len !== 1) {
      len = 1 / len;
      x *= len;
      y *= len;
      z *= len;
    }
    var radians = angle * Math.PI / 180;
    var s = Math.sin(radians), c = Math.cos(radians), t = 1 - c;
    var a00 = m[0], a01 = m[1], a02 = m[2], a03 = m[3];
    var a10 = m[4], a11 = m[5], a12 = m[6], a13 = m[7];
    var a20 = m[8], a21 = m[9], a22 = m[10], a23 = m[11];
    var b00 = x * x * t + c, b01 = y * x * t + z * s, b02 = z * x * t - y * s;
    var b10 = x * y * t - z * s, b11 = y * y * t + c, b12 = z * y * t + x * s;
    var b20 = x * z * t + y * s, b21 = y * z * t - x * s, b22 = z * z * t + c;
    m[0] = a00 * b00 + a10 * b01 + a20 * b02;
    m[1] = a01 * b00 + a11 * b01 + a21 * b02;
    m[2] = a02 * b00 + a12 * b01 + a22 * b02;
    m[3] = a03 * b00 + a13 * b01 + a23 * b02;
    m[4] = a00 * b10 + a10 * b11 + a20 * b12;
    m[5] = a01 * b10 + a11 * b11 + a21 * b12;
    m[6] = a02 * b10 + a12 * b11 + a22 * b12;
    m[7] = a03 * b10 + a13 * b11 + a23 * b12;
    m[8] = a00 * b20 + a10 * b21 + a20 * b22;
    m[9] = a01 * b20 + a11 * b21 + a21 * b22;
    m[10] = a02 * b20 + a12 * b21 + a22 * b22;
    m[11] = a03 * b20 + a13 * b21 + a23 * b22;
  },
  gluPerspective__deps: ['$VGL'],
  gluPerspective: function(fovy, aspect, near, far) {
    // A frustum written over the current matrix, not multiplied into it.
    var m = VGL.matrices[VGL.current];
    var top = near * Math.tan(fovy * Math.PI / 360.0), right = top * aspect;
    var rl = right - -right, tb = top - -top, fn = far - near;
    for (var i = 0; i < 16; ++i) m[i] = 0;
    m[0] = (near * 2) / rl;
    m[5] = (near * 2) / tb;
    m[8] = (right + -right) / rl;
    m[9] = (top + -top) / tb;
    m[10] = -(far + near) / fn;
    m[11] = -1;
    m[14] = -(far * near * 2) / fn;
  },

  // What gl_shim.cpp hands over instead of glBegin ... glEnd: count
  // vertices of 16 bytes at ptr, each already in the colour it is drawn in.
  velsidraWebDraw__deps: ['$VGL'],
  velsidraWebDraw: function(mode, ptr, count) {
    var gl = VGL.gl;
    if (!VGL.modelViewLocation) VGL.useProgram();
    gl.uniformMatrix4fv(VGL.modelViewLocation, false, VGL.matrices[0]);
    gl.uniformMatrix4fv(VGL.projectionLocation, false, VGL.matrices[1]);
    gl.bufferData(gl.ARRAY_BUFFER, HEAPU8.subarray(ptr, ptr + 16 * count), gl.STREAM_DRAW);
    // GL_TRIANGLES and GL_LINES, the layer's two kinds, have WebGL's numbers.
    gl.drawArrays(mode, 0, count);
  }
});
