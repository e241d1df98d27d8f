#version 150
// Places the picture quad: scaled for the aspect fit, then rotated. The
// position multiplies the rotation matrix from the left, which turns the
// quad a quarter clockwise, as the fixed-function path's 270 degrees do.
in vec4 position;
in vec2 tex;
uniform vec4 scale;
uniform mat4 rotation;
out vec2 tex_coord;

void main()
{
    gl_Position = (position * scale) * rotation;
    tex_coord = tex;
}
