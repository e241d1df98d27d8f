#version 150
// One frame, sampled with the texture's own filter.
uniform sampler2D this_frame;
in vec2 tex_coord;
out vec4 frag_colour;

void main()
{
    frag_colour = texture(this_frame, tex_coord);
}
